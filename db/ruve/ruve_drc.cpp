// The synchronizer check: instrumentation before a flow, verification after.
#include "db/ruve/ruve_drc.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/gen/gen.h"

// Takes a snapshot of a netlist before a flow and checks after it that clock-domain crossings and
// asynchronous connections survived. The first entry point records the atoms with their inbound
// connections; searches back from these nodes fill a registry of synchronizers and mark logic that
// must stay unchanged. The second entry point translates the old registry through the node
// tracker, builds a second set and registry from the new netlist, and compares old with new. The
// pointers below carry the reference state between the two calls, so instrumentation has to run
// first.
RUVE_DRC_LOG* my_log = nullptr;
// Filled as a side effect of constructing a RUVE_DRC_INST_SET: the searches run by that
// constructor add to whatever registry this points at, and add nothing while it is null. A fresh
// registry must be installed here before a new set is built, or old and new findings would mix.
RUVE_DRC_SYNCHRONIZER_REGISTRY* synchronizer_registry = nullptr;
RUVE_DRC_INST_SET* drc_old_instrumentation = nullptr;
RUVE_DRC_INST_SET* drc_new_instrumentation = nullptr;
// Borrowed from the RUVE_API, so free_state resets it without deleting it. While it is null, the
// masks stored in connections are 0.
RUVE_NET_UTIL* drc_util = nullptr;

// Indexed by the class number that do_dfs computes, which also selects the set in m_sets. A higher
// number means a more complex crossing, and the registry's verify relies on that order to
// recognise a rise.
const char* const RUVE_DRC_SYNCHRONIZER_REGISTRY::names[4] = {"trivial", "non-reconvergent", "reconvergent", ""};

// Indexed by the same numbers as the counts array, so the order must follow the
// RUVE_DRC_VERIFY_COUNT enum. Entries are singular because summary() appends the plural s itself.
const char* const RUVE_DRC_ERROR_TYPES[RUVE_DRC_VERIFY_COUNT_SIZE + 1] = {
    "tracked don't-touch node error", "missing iterm error",   "mismatched iterm error",
    "synchronizer reclassification error", "global count error", "total error",
    "node deletion warning",          "synchronizer weakening warning", "total warning", ""};

namespace {

// Placeholder port types for ends without a real port. The connections made up inside a MAC atom
// use both, and is_wirereg uses the input one to mean that no single data input was found.
constexpr int NO_INPUT_PORT = 5147;
constexpr int NO_OUTPUT_PORT = 6155;

// The input port types that count as asynchronous (sorted).
const int async_types[] = {
    0,   1,   5,   6,   25,  32,  33,  36,  37,  47,  49,  51,  58,  64,  65,  70,  80,  81,  82,  83,  92,  93,
    94,  95,  107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 157, 158,
    159, 161, 163, 164, 176, 178, 179, 187, 196, 197, 198, 199, 200, 205, 210, 212, 215, 220, 231, 234, 237, 238,
    244, 247, 248, 249, 253, 254, 258, 263, 270, 292, 293, 294, 295, 297, 298, 299, 307, 314, 355, 358, 360, 361,
    363, 364, 371, 372, 374, 377, 379, 380, 383, 384, 386, 387, 396, 397, 398, 399, 400, 401, 402, 403, 424, 427,
    428, 430, 431, 433, 434, 435, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 450, 451, 452, 453,
    454, 456, 457, 458, 461, 463, 469, 471, 472, 476, 477, 478, 479, 480, 482, 483, 484, 485, 487, 491, 497, 498,
    499, 500, 502, 507, 508, 510, 511, 512, 515, 516, 520, 521, 523, 524, 525, 526, 527, 530, 531, 541, 548};
static_assert(sizeof(async_types) / sizeof(async_types[0]) == 197, "the asynchronous port-type table has 197 entries");

// A linear scan, so the result does not depend on the order of the table. The table decides which
// connections become asynchronous and are therefore compared after the flow; a change to its
// length must be matched in the static_assert.
bool is_async_type(int port) {
    for (int t : async_types)
        if (t == port) return true;
    return false;
}

bool present(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected(); }

// A global type that marks a global network (0, 2 and 3 do not).
bool is_global(const CDB_ATOM_ITERM& iterm) {
    const int g = iterm.get_global_type();
    return g != 0 && g != 2 && g != 3;
}

RUVE_DRC_SOURCE source_of(const CDB_ATOM_OTERM& source) {
    RUVE_DRC_SOURCE s;
    const CDB_ATOM_NODE* node = source.get_my_node();
    // A source without a node gets atom id -1, which do_dfs takes as "no clock" when the source is
    // used as a clock. The register location is 0 here, also when the driver is a MAC atom with
    // packed registers.
    s.m_node = RUVE_NT_NODE_ID(node ? node->get_id() : -1, 0);
    s.m_port_index = (int16_t)source.get_index();
    s.m_port_type = source.get_any_usage_as();
    s.m_port_name = node ? node->get_output_port_name(DB_OUTPUT_PORT_TYPE(s.m_port_type)) : "";
    // The stream operators print this pointer directly, and streaming a null char pointer is
    // undefined, so a missing name becomes an empty string.
    if (!s.m_port_name) s.m_port_name = "";
    return s;
}

RUVE_DRC_LOG& drc_log() {
    // Code that logs while my_log is null still gets a usable object. The reference returned for
    // my_log dies with free_state, so it must not be kept beyond that call.
    static RUVE_DRC_LOG fallback;
    return my_log ? *my_log : fallback;
}

// During a verification: for each pipeline register that asynchronous
// pipelining recorded, the atoms of the signal it pipelines.
std::map<int, std::vector<int>>& pipeline_register_sources() {
    static std::map<int, std::vector<int>> sources;
    return sources;
}

// A clear the flow's own asynchronous pipelining moved: the connection
// differs only in its source, which was the pipelined signal's register or
// demoted buffer and is now one of the pipeline registers built for that
// signal.  Moving an asynchronous input anywhere else still counts.
bool moved_onto_own_pipeline(const RUVE_DRC_INBOUND& e, const RUVE_DRC_INBOUND& f) {
    // Port index and type of the destination must agree, as must the port index of the source; the
    // source node itself is what may differ. For example, if register 40 is recorded with sources
    // {12}, a clear that came from atom 12 and now comes from register 40 is accepted, while one
    // that now comes from a register recorded for atom 13 is not.
    if (!e.m_is_async || !e.m_is_opaque || !f.m_is_opaque || e.m_dest.m_port_index != f.m_dest.m_port_index ||
        e.m_dest.m_port_type != f.m_dest.m_port_type || e.m_source.m_port_index != f.m_source.m_port_index ||
        f.m_source.m_port_type != DB_REG_OUT)
        return false;
    const auto& sources = pipeline_register_sources();
    const auto found = sources.find(f.m_source.m_node.m_atom_id);
    // The map is filled late in fsyn_drc_verify and cleared by free_state; with an empty map no
    // move is accepted.
    if (found == sources.end()) return false;
    return std::find(found->second.begin(), found->second.end(), e.m_source.m_node.m_atom_id) != found->second.end();
}

// Safe to call repeatedly, since deleting null does nothing and each deleted pointer is reset. The
// list of recorded calls is left alone, so it outlives a verification.
void free_state() {
    pipeline_register_sources().clear();
    delete drc_old_instrumentation;
    drc_old_instrumentation = nullptr;
    delete drc_new_instrumentation;
    drc_new_instrumentation = nullptr;
    delete synchronizer_registry;
    synchronizer_registry = nullptr;
    delete my_log;
    my_log = nullptr;
    drc_util = nullptr;
}

std::vector<std::string>& drc_records() {
    static std::vector<std::string> records;
    return records;
}

bool record_drc_call(const char* kind, RUVE_API* api, const char* name) {
    // A failed API check records nothing, and both entry points return at once on false, leaving
    // the module state as it was.
    if (!RUVE_CHECK(api)) return false;
    std::string entry = kind;
    entry += ' ';
    entry += name ? name : "";
    RUVE_DEBUG.msg(100, "FSYN DRC: %s", entry.c_str());
    drc_records().push_back(entry);
    return true;
}

// Tells both entry points to stop for these family codes. It logs through drc_log, so my_log
// should be set up first if the message is to follow the configured threshold.
bool family_unsupported(RUVE_API* api) {
    const int family = api->get_base_family_code();
    if (family != 47 && family != 48 && family != 51) return false;
    const char* text = dstr_get_debug_string(family);
    drc_log() << "***** DRC: DOES NOT SUPPORT FAMILY " << (text ? text : "") << " *****";
    drc_log().log(0);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Endpoints, connections, log
// ---------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const RUVE_DRC_SOURCE& e) {
    return out << "node " << e.m_node << " usage " << e.m_port_name << "[" << e.m_port_index << "]";
}

std::ostream& operator<<(std::ostream& out, const RUVE_DRC_DEST& e) {
    return out << "node " << e.m_node << " usage " << e.m_port_name << "[" << e.m_port_index << "]";
}

bool sync(const CDB_ATOM_ITERM& iterm) { return !is_async_type(iterm.get_any_usage_as()); }

RUVE_DRC_INBOUND::RUVE_DRC_INBOUND(const CDB_ATOM_ITERM& dest, const CDB_ATOM_OTERM& source, RUVE_DRC_INST_SET& set) {
    m_source = source_of(source);
    const CDB_ATOM_NODE* node = dest.get_my_node();
    m_dest.m_node = RUVE_NT_NODE_ID(node ? node->get_id() : -1, 0);
    m_dest.m_port_index = (int16_t)dest.get_unordered_index();
    m_dest.m_port_type = dest.get_any_usage_as();
    m_dest.m_port_name = node ? node->get_input_port_name(DB_INPUT_PORT_TYPE(m_dest.m_port_type)) : "";
    if (!m_dest.m_port_name) m_dest.m_port_name = "";
    CDB_ATOM_NODE* source_node = source.get_my_node();
    // An opaque source ends a backward search, while a transparent one is walked through.
    // Registered outputs and whatever is not a plain LUT, including a clock buffer, are opaque; a
    // LUT is transparent and has its mask stored with the connection. That lets verification
    // notice a changed function in the driving LUT by looking at the connection it feeds.
    if (source.is_registered()) {
        m_is_opaque = true;
    } else if (source_node && source_node->is_lcell_comb() && !source_node->is_clkbuf()) {
        m_is_opaque = false;
        m_lutmask = drc_util ? drc_util->get_lutmask(source_node) : 0;
    } else {
        m_is_opaque = true;
    }
    m_is_async = !sync(dest);
    // Building a connection also updates the set it belongs to: the source is noted as global.
    // Since m_globals holds sources rather than connections, one global net with many loads counts
    // once in the later before-and-after comparison.
    if (is_global(dest)) set.m_globals.insert(m_source);
}

RUVE_DRC_LOG::RUVE_DRC_LOG() : m_debug_file(&RUVE_DEBUG) {
    // The full switch wins when both are on. The resulting threshold is compared with the log's
    // own m_level in log().
    if (cfg_is_on("fsyn_debug_msg_full"))
        m_threshold = 100;
    else if (cfg_is_on("fsyn_debug_msg"))
        m_threshold = 2;
    else
        m_threshold = 1;
}

void RUVE_DRC_LOG::log(e_ruve_debug_level level) {
    // The filter looks at m_level, not at the argument; the argument is only handed on to the
    // debug file with the text.
    if (m_threshold >= m_level) {
        const std::string text = std::string((size_t)(m_indent * m_indent_width), ' ') + m_stream.str();
        m_debug_file->msg(level, "%s", text.c_str());
    }
    // The buffer is emptied even when the message was filtered out, otherwise its text would
    // appear in front of the next message. clear() resets the stream's error flags, which str("")
    // does not do.
    m_stream.str("");
    m_stream.clear();
}

// ---------------------------------------------------------------------------
// Node sets
// ---------------------------------------------------------------------------

RUVE_DRC_INST_SET::RUVE_DRC_INST_SET(const CDB_ATOM_NETLIST& netlist) {
    for (CDB_ATOM_NODE* node : netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("*node_iter");
            continue;
        }
        instrument_node(*node);
    }
    // This needs a second pass, because the searches look up source nodes by id in m_nodes and a
    // driver may come later in the netlist than its load. The searches also follow m_next links,
    // which have the same need.
    for (const auto& entry : m_nodes) entry.second.check_async_constraints();
}

// Stores a copy, so a node must be complete before it is inserted. If the id is already present,
// the existing node stays.
void RUVE_DRC_INST_SET::insert(const RUVE_DRC_NODE& node) { m_nodes.emplace(node.m_id, node); }

RUVE_DRC_NODE* RUVE_DRC_INST_SET::get_node(RUVE_NT_NODE_ID id) {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

const RUVE_DRC_NODE* RUVE_DRC_INST_SET::get_node(RUVE_NT_NODE_ID id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

// Turns one atom into one to four nodes that share the atom id and differ in register location.
// Location 0 is the atom itself; for MAC atoms, 1 and 2 stand for the registers on data inputs A
// and B and 3 for the output register. Locations 1 to 3 are inserted only if a clock, clear or
// enable input was assigned to them.
void RUVE_DRC_INST_SET::instrument_node(const CDB_ATOM_NODE& atom) {
    const int id = atom.get_id();
    // Clock and clear hold port indices to be matched against the input terms below; -1 means none
    // was configured. The flag makes sure that the internal connection is added once and that
    // unused locations are not inserted.
    struct PACKED {
        int clock = -1, clear = -1;
        bool used = false;
    } packed[4];
    RUVE_DRC_NODE nodes[4];
    for (int k = 0; k < 4; ++k) nodes[k] = RUVE_DRC_NODE(this, RUVE_NT_NODE_ID(id, k));
    const bool mac = atom.is_mac_out() || atom.is_mac_mult();
    if (mac) {
        packed[3].clock = CUT_MAC_UTIL::get_output_port_clock(&atom, DB_OUTPUT_PORT_TYPE(2));
        packed[3].clear = CUT_MAC_UTIL::get_output_port_clear(&atom, DB_OUTPUT_PORT_TYPE(2));
        if (atom.is_mac_mult()) {
            for (int k = 1; k <= 2; ++k) {
                const DB_INPUT_PORT_TYPE port = k == 1 ? DB_DATA_A : DB_DATA_B;
                if (!CUT_MAC_UTIL::is_input_port_registered(&atom, port)) continue;
                packed[k].clock = CUT_MAC_UTIL::get_input_port_clock(&atom, port);
                packed[k].clear = CUT_MAC_UTIL::get_input_port_clear(&atom, port);
            }
        }
    }
    // Needs its own pass over the inputs, because a carry-in may come before the data inputs and
    // is skipped below when the atom has no input term of type A to F.
    bool has_data_input = false;
    for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) {
        const int t = iterm ? iterm->get_any_usage_as() : -1;
        if (iterm && t >= DB_DATA_A && t <= DB_DATA_F) has_data_input = true;
    }
    // A clock is stored as the node's clock source and not as an inbound connection. The searches
    // therefore do not walk into the clock network, and node verification does not compare it. Its
    // source still counts among the globals.
    auto add_clock = [this](RUVE_DRC_NODE& node, const CDB_ATOM_ITERM& iterm) {
        node.m_clock = source_of(*iterm.get_source());
        if (is_global(iterm)) m_globals.insert(node.m_clock);
    };
    // Ties a packed register to location 0 of its atom, so that a search can pass between the
    // nodes of one MAC. For location 3 the connection runs from 0 to 3; for 1 and 2 it runs from
    // the register to 0. It is stored with the node it enters.
    auto add_internal = [&](int k) {
        RUVE_DRC_INBOUND internal;
        const RUVE_NT_NODE_ID from = k == 3 ? RUVE_NT_NODE_ID(id, 0) : RUVE_NT_NODE_ID(id, k);
        const RUVE_NT_NODE_ID to = k == 3 ? RUVE_NT_NODE_ID(id, 3) : RUVE_NT_NODE_ID(id, 0);
        internal.m_source = {from, -1, NO_OUTPUT_PORT, "INTERNAL MAC CONNECTION"};
        internal.m_dest = {to, -1, NO_INPUT_PORT, "INTERNAL MAC CONNECTION"};
        internal.m_lutmask = 0;
        internal.m_is_async = false;
        internal.m_is_opaque = k == 3;
        nodes[to.m_reg_loc].m_inbound.emplace(internal.m_dest, internal);
    };
    for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) {
        // Unconnected inputs leave no trace in the snapshot; the dereferences of get_source()
        // further down rely on this check.
        if (!iterm || !iterm->get_source()) continue;
        const int t = iterm->get_any_usage_as();
        const int p = iterm->get_unordered_index();
        if (t == DB_CARRY_IN && !has_data_input) continue;
        if (mac && (t == DB_CLEAR || t == DB_CLOCK || t == DB_CLOCK_ENABLE)) {
            for (int k = 1; k <= 3; ++k) {
                // Clears are matched by the configured clear index, clocks and clock enables by
                // the clock index. The input goes to the lowest location that matches, and the
                // loop then stops.
                if ((t == DB_CLEAR ? packed[k].clear : packed[k].clock) != p) continue;
                if (!packed[k].used) {
                    packed[k].used = true;
                    add_internal(k);
                }
                if (t == DB_CLOCK) {
                    add_clock(nodes[k], *iterm);
                } else {
                    RUVE_DRC_INBOUND inbound(*iterm, *iterm->get_source(), *this);
                    // The constructor filled in location 0 as destination; it is replaced before
                    // the insertion because m_dest is also the key of the map.
                    inbound.m_dest.m_node = nodes[k].m_id;
                    nodes[k].m_inbound.emplace(inbound.m_dest, inbound);
                }
                break;
            }
            // A MAC's control inputs end here whether or not a packed register matched, so they do
            // not become connections of location 0.
            continue;
        }
        if (t == DB_CLOCK) {
            add_clock(nodes[0], *iterm);
            continue;
        }
        RUVE_DRC_INBOUND inbound(*iterm, *iterm->get_source(), *this);
        nodes[0].m_inbound.emplace(inbound.m_dest, inbound);
    }
    // The successor has to be set before insert() copies the node.
    nodes[0].set_next(atom);
    insert(nodes[0]);
    for (int k = 1; k <= 3; ++k)
        if (packed[k].used) insert(nodes[k]);
}

// ---------------------------------------------------------------------------
// Successors
// ---------------------------------------------------------------------------

bool is_wirelut(CDB_ATOM_NODE& node) {
    // A wire LUT has exactly one connected input, on a data port from A to F, and a mask that
    // ignores the other five. With the input on C, for instance, the mask must be independent of
    // inputs 0, 1, 3, 4 and 5. Polarity is not tested, so an inverter passes as well as a buffer.
    if (!node.is_lcell_comb()) return false;
    const CDB_ATOM_ITERM* single = nullptr;
    int count = 0;
    for (const CDB_ATOM_ITERM* iterm : node.get_input_terms())
        if (present(iterm)) {
            single = iterm;
            ++count;
        }
    if (count != 1) return false;
    const int t = single->get_any_usage_as();
    if (t < DB_DATA_A || t > DB_DATA_F) return false;
    const CDB_LUTMASK mask(6, drc_util ? drc_util->get_lutmask(&node) : node.get_lutmask_value());
    for (int k = 0; k < 6; ++k)
        if (DB_DATA_A + k != t && !mask.is_independent_of(k)) return false;
    return true;
}

bool is_wirereg(CDB_ATOM_NODE& node) {
    RUVE_DRC_LOG& log = drc_log();
    auto say = [&log](const char* text) {
        log << text;
        log.log(100);
    };
    if (!node.is_lcell_ff() && !node.is_ff()) {
        say("IS_WIREREG: not a ff!");
        return false;
    }
    // Checked before the port is queried in the next statement.
    if (!node.has_input_port(DB_SYNCH_CLEAR)) RUVE_INTERNAL_ERROR("implements(type)");
    if (present(node.get_input_term_by_type(DB_SYNCH_CLEAR, 0))) {
        say("IS_WIREREG: synch_clr is connected!");
        return false;
    }
    // Ends up as the type of the sole remaining input, or as NO_INPUT_PORT if there are none or
    // several, which then fails both tests further down.
    int type = NO_INPUT_PORT;
    bool found = false;
    for (const CDB_ATOM_ITERM* iterm : node.get_input_terms()) {
        if (!present(iterm)) continue;
        const int t = iterm->get_any_usage_as();
        // Clock and asynchronous clear do not alter which data is captured on a normal clock edge,
        // so they are ignored. Other inputs count: a register with data and a connected clock
        // enable has two and is rejected.
        if (t == DB_CLEAR || t == DB_CLOCK) continue;
        if (!found) {
            found = true;
            type = t;
            log << "IS_WIREREG: FOUND INPUT: " << t;
            log.log(100);
        } else {
            log << "IS_WIREREG: FOUND ANOTHER INPUT: " << t;
            log.log(100);
            type = NO_INPUT_PORT;
            break;
        }
    }
    log << "IS_WIREREG: input type is " << type;
    log.log(100);
    // The lone input must be the one the register really loads: the normal data pin if synchronous
    // load is inactive, the synchronous data pin if it is constantly active. When the load is
    // switched by a signal, the register chooses between sources and does not qualify.
    if (node.is_synch_load_inactive()) {
        if (type == DB_REGIN) {
            say("IS_WIREREG: YES");
            return true;
        }
        say("IS_WIREREG: input not on DATA_IN!");
        return false;
    }
    if (node.is_synch_load_always_active()) {
        if (type == DB_SYNCH_DATA) {
            say("IS_WIREREG: YES");
            return true;
        }
        say("IS_WIREREG: input not on SYNCH_DATA!");
        return false;
    }
    say("IS_WIREREG: SYNCH_LOAD in use!");
    return false;
}

// Looks for the single successor that calc_strength can step to along a synchronizer chain. The
// link is left unset unless the atom is a LUT or flip-flop whose outputs lead to exactly one load
// and that load is a wire LUT or wire register.
void RUVE_DRC_NODE::set_next(const CDB_ATOM_NODE& atom) {
    RUVE_DRC_LOG& log = drc_log();
    const int id = atom.get_id();
    if (!atom.is_lcell_comb() && !atom.is_lcell_ff() && !atom.is_ff()) return;
    log << id << " QUALIFIES (LCELL OR FF)...";
    log.log(100);
    CDB_ATOM_NODE* successor = nullptr;
    for (const CDB_ATOM_OTERM* oterm : atom.get_output_terms()) {
        if (!oterm) continue;
        int fanouts = 0;
        for (const CDB_ATOM_ITERM* f = oterm->get_first_fanout(); f; f = f->get_next_fanout()) ++fanouts;
        // A signal that branches no longer forms a simple chain, so one output with two loads is
        // enough to give up the whole atom.
        if (fanouts > 1) {
            log << id << " HAS MULTIPLE FANOUTS FROM SOME OTERM";
            log.log(100);
            return;
        }
        if (fanouts == 0) continue;
        const int t = oterm->get_any_usage_as();
        // Also reached when a second output has a load of its own: one load on each of two outputs
        // is still two branches.
        if ((t != DB_COMB_OUT && t != DB_REG_OUT) || successor) {
            log << id << " BAD OUTPUT OR SUCCESSOR ALREADY CHOSEN: " << t;
            log.log(100);
            return;
        }
        log << id << " HAS THIS QUALIFYING OTERM: " << t;
        log.log(100);
        successor = oterm->get_first_fanout()->get_my_node();
    }
    if (!successor) return;
    if (is_wirelut(*successor)) {
        log << successor->get_id() << " IS A WIRELUT";
        log.log(100);
        m_next = RUVE_NT_NODE_ID(successor->get_id(), 0);
        m_next_is_wirereg = false;
    } else if (is_wirereg(*successor)) {
        log << successor->get_id() << " IS A WIREREG";
        log.log(100);
        m_next = RUVE_NT_NODE_ID(successor->get_id(), 0);
        m_next_is_wirereg = true;
    }
}

// The successor is stored as an id and looked up in the owning set on each call. The result is
// null if there is no owner, no link was chosen or the id is not in the set.
const RUVE_DRC_NODE* RUVE_DRC_NODE::next() const { return m_owner ? m_owner->get_node(m_next) : nullptr; }
RUVE_DRC_NODE* RUVE_DRC_NODE::next() { return m_owner ? m_owner->get_node(m_next) : nullptr; }

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

void RUVE_DRC_NODE::check_async_constraints() const {
    RUVE_DRC_LOG& log = drc_log();
    const RUVE_DRC_SOURCE& c = m_clock;
    // Without a clock on the capturing side there is no crossing to classify. The asynchronous
    // search below is done regardless, since an unclocked node can have asynchronous inputs too.
    if (has_clock()) {
        log << "DFS all sources (reachability analysis) of " << m_id;
        log.log(100);
        log << "The clock colour is " << c;
        log.log(100);
        do_dfs(DFS_ALL_SOURCES, DFS_FIRST_GENERATION, c, *this);
    }
    log << "DFS async sources of " << m_id;
    log.log(100);
    do_dfs(DFS_ASYNC_SOURCES, DFS_FIRST_GENERATION, c, *this);
    log << "DFS to clear markings for " << m_id;
    log.log(100);
    // Marks live on the nodes and are shared by the searches from different roots. If they stayed,
    // the next root would take its first visit to a node for a second one and register a false
    // reconvergence. This walk covers the same transparent logic as the two before it and resets
    // what they marked.
    do_dfs(DFS_CLEAR, DFS_FIRST_GENERATION, c, *this);
}

// Walks backward from this node through transparent connections and stops at opaque ones. The
// search type decides what a visit means: register crossings against the given clock, mark logic
// behind asynchronous inputs, or reset marks. A node is expanded again only when its mark changes,
// so combinational loops end.
void RUVE_DRC_NODE::do_dfs(DFS_TYPE type, DFS_GENERATION generation, const RUVE_DRC_SOURCE& clock,
                           const RUVE_DRC_NODE& root) const {
    // One frame per node being expanded: the recursion of the search, with
    // the inbound connections visited in key order.
    struct FRAME {
        const RUVE_DRC_NODE* node;
        DFS_TYPE type;
        DFS_GENERATION generation;
        std::map<RUVE_DRC_DEST, RUVE_DRC_INBOUND>::const_iterator next;
    };
    std::vector<FRAME> stack{{this, type, generation, m_inbound.begin()}};
    while (!stack.empty()) {
        // This reference becomes invalid at the next push_back. The iterator is therefore advanced
        // and the needed fields are read out before a child frame is pushed; the connection itself
        // lives in the map and stays valid.
        FRAME& top = stack.back();
        if (top.next == top.node->m_inbound.end()) {
            stack.pop_back();
            continue;
        }
        const RUVE_DRC_NODE* x = top.node;
        const DFS_TYPE t = top.type;
        const RUVE_DRC_INBOUND& e = top.next->second;
        ++top.next;
        // The restriction to asynchronous connections applies at the root only. Further back, the
        // full fan-in is followed, because each input of a LUT that drives a clear can affect that
        // clear.
        if (t == DFS_ASYNC_SOURCES && top.generation == DFS_FIRST_GENERATION && !e.m_is_async) continue;
        const RUVE_DRC_NODE* p = x->m_owner ? x->m_owner->get_node(e.m_source.m_node) : nullptr;
        if (e.m_is_opaque) {
            if (!p) continue;
            // Mark 2 means reached more than once from the current root. It sticks for the rest of
            // the crossing search, so a source met on a second path is registered again as
            // reconvergent.
            if ((p->m_dfs_mark == 1 || p->m_dfs_mark == 2) && (t == 1 || t == 2))
                p->m_dfs_mark = 2;
            else
                p->m_dfs_mark = t;
            // A crossing needs a known clock on both sides; an opaque source without one, such as
            // an unclocked atom, is passed over.
            if (p->m_clock != clock && p->m_clock.m_node.m_atom_id != -1 && clock.m_node.m_atom_id != -1) {
                RUVE_DRC_LOG& log = drc_log();
                log << "found different clock: node " << p->m_id << " vs " << root.m_id;
                log.log(100);
                if (t == DFS_ALL_SOURCES || t == DFS_RECONVERGENT) {
                    RUVE_DRC_SYNCHRONIZER s;
                    s.m_source = p->m_id;
                    s.m_dest = root.m_id;
                    s.m_clock = root.m_clock;
                    s.m_strength = s.calc_strength(root);
                    // Class 2 if the source was reached repeatedly, 0 if it drives the root
                    // directly, 1 if there is logic between them. A register reaching the root
                    // through two LUTs is first registered as 1 and, on the second path, moved to
                    // 2 by the registry.
                    const int c = p->m_dfs_mark == 2 ? 2 : (x == &root ? 0 : 1);
                    if (synchronizer_registry) synchronizer_registry->add(s, c);
                    log << "REGISTERED A " << RUVE_DRC_SYNCHRONIZER_REGISTRY::names[c] << " SYNCHRONIZER FROM "
                        << p->m_id << " TO " << root.m_id << " OF STRENGTH " << s.m_strength;
                    log.log(log.get_level());
                }
            }
            continue;
        }
        if (!p) {
            RUVE_INTERNAL_ERROR("parent_ptr");
            continue;
        }
        if (p->m_dfs_mark == t) {
            // A LUT met a second time means that paths diverge behind it and meet again. Its
            // fan-in is walked once more in reconvergent mode, so that the sources found on the
            // first pass are raised to class 2. If it already carries mark 2, that has been done
            // and nothing follows.
            if (t == DFS_ALL_SOURCES) {
                p->m_dfs_mark = 2;
                stack.push_back({p, DFS_RECONVERGENT, DFS_LATER_GENERATION, p->m_inbound.begin()});
            }
        } else if (p->m_dfs_mark == 2 && t == DFS_ALL_SOURCES) {
        } else {
            // First visit in this search type. Marking before the push keeps a loop back to this
            // node from expanding it endlessly.
            p->m_dfs_mark = t;
            // The mark is read by nothing during the search: set before the walk.
            if (t == DFS_ASYNC_SOURCES) p->m_dont_touch = true;
            stack.push_back({p, t, DFS_LATER_GENERATION, p->m_inbound.begin()});
        }
    }
}

// ---------------------------------------------------------------------------
// Synchronizers and registries
// ---------------------------------------------------------------------------

bool RUVE_DRC_SYNCHRONIZER::operator<(const RUVE_DRC_SYNCHRONIZER& o) const {
    // Strength and the old end points are left out of the order, so two entries with equal clock,
    // source and destination are the same synchronizer. This is what lets verify find an entry
    // whose strength has changed.
    if (m_clock != o.m_clock) return m_clock < o.m_clock;
    if (!(m_source == o.m_source)) return m_source < o.m_source;
    return m_dest < o.m_dest;
}

// Counts the wire registers that follow the root in a chain on the synchronizer's clock. If root A
// feeds wire register B, which feeds wire register C, and A and B carry that clock, the strength
// is 2. A wire LUT is stepped onto without being counted.
int RUVE_DRC_SYNCHRONIZER::calc_strength(const RUVE_DRC_NODE& root) const {
    int count = 0;
    std::set<RUVE_NT_NODE_ID> seen;
    // A chain that closes on itself is walked once.
    for (const RUVE_DRC_NODE* q = &root; q && seen.insert(q->m_id).second; q = q->next()) {
        if (q->m_next_is_wirereg) {
            // The clock tested is that of the node driving the next register, beginning with the
            // root.
            if (q->m_clock != m_clock) break;
            ++count;
        }
    }
    return count;
}

std::vector<RUVE_NT_NODE_ID> RUVE_DRC_SYNCHRONIZER::get_leaves(const RUVE_NT* tracker, bool launching) const {
    // Maps one end of an old synchronizer to the nodes that stand for it after the flow. An
    // untracked node stands for itself; a tracked one is replaced by its leaves.
    const RUVE_NT_NODE_ID id = launching ? m_source : m_dest;
    std::vector<RUVE_NT_NODE_ID> leaves;
    if (tracker && tracker->is_node_tracked(id)) {
        if (!tracker->find_successors_of_node(id, leaves, RUVE_NT_LR_LEAVES)) RUVE_INTERNAL_ERROR("success");
        return leaves;
    }
    leaves.push_back(id);
    return leaves;
}

void RUVE_DRC_SYNCHRONIZER_REGISTRY::add(const RUVE_DRC_SYNCHRONIZER& s, int c) {
    // Keeps a synchronizer in one class at a time, with the latest call deciding. If it is already
    // in the target set, insert leaves the stored entry and its strength untouched.
    for (int k = 0; k < 3; ++k) {
        if (k == c)
            m_sets[k].insert(s);
        else
            m_sets[k].erase(s);
    }
}

void update_registry(const RUVE_DRC_SYNCHRONIZER_REGISTRY::CLASS_SET& reference,
                     RUVE_DRC_SYNCHRONIZER_REGISTRY::CLASS_SET& translated, const RUVE_NT* tracker) {
    // Forms all pairs of new launching and capturing nodes: a source split into 2 leaves and a
    // destination split into 3 give 6 entries. If either end has no leaves, the synchronizer drops
    // out of the translated set.
    for (const RUVE_DRC_SYNCHRONIZER& s : reference) {
        const std::vector<RUVE_NT_NODE_ID> launching = s.get_leaves(tracker, true);
        const std::vector<RUVE_NT_NODE_ID> capturing = s.get_leaves(tracker, false);
        for (const RUVE_NT_NODE_ID& l : launching)
            for (const RUVE_NT_NODE_ID& c : capturing) {
                // Copying keeps the clock and the reference strength; only the end points are
                // replaced. The old ones are kept so that reports can name both graphs.
                RUVE_DRC_SYNCHRONIZER t = s;
                t.m_source = l;
                t.m_dest = c;
                t.m_old_source = s.m_source;
                t.m_old_dest = s.m_dest;
                translated.insert(t);
            }
    }
}

RUVE_DRC_SYNCHRONIZER_REGISTRY::RUVE_DRC_SYNCHRONIZER_REGISTRY(const RUVE_DRC_SYNCHRONIZER_REGISTRY& reference,
                                                               const RUVE_NT* tracker) {
    // Classes are translated separately, so an entry keeps the class it had before the flow.
    for (int k = 0; k < 3; ++k) update_registry(reference.m_sets[k], m_sets[k], tracker);
}

namespace {

void report_synchronizers(const char* header, const std::vector<RUVE_DRC_SYNCHRONIZER>& list) {
    RUVE_DRC_LOG& log = drc_log();
    log << header;
    log.log(log.get_level());
    for (const RUVE_DRC_SYNCHRONIZER& s : list) {
        log << "From " << s.m_source << " to " << s.m_dest << " in new graph (" << s.m_old_source << " to "
            << s.m_old_dest << " in old)";
        log.log(log.get_level());
    }
}

}  // namespace

void RUVE_DRC_SYNCHRONIZER_REGISTRY::verify(const RUVE_DRC_SYNCHRONIZER_REGISTRY& post,
                                            RUVE_DRC_VERIFY_RESULTS& results) const {
    std::vector<RUVE_DRC_SYNCHRONIZER> bad;
    // Pairs of reference class and new class in which the complexity rose. A crossing that became
    // simpler, say from 2 to 0, matches no pair and is not reported.
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : pairs)
        for (const RUVE_DRC_SYNCHRONIZER& s : post.m_sets[pair[1]])
            if (m_sets[pair[0]].count(s)) bad.push_back(s);
    if (!bad.empty()) {
        report_synchronizers(
            "FOUND SOME BAD SYNCHRONIZERS (increased in complexity trivial->non-reconvergent->reconvergent)", bad);
        results.add(RUVE_DRC_VERIFY_RECLASSIFICATION_ERRORS, (int)bad.size());
    }
    // Weakened: a translated synchronizer whose key the post-flow registry
    // holds with a lower strength; a key the flow removed counts nothing.
    std::vector<RUVE_DRC_SYNCHRONIZER> weakened;
    for (const CLASS_SET& set : m_sets)
        for (const RUVE_DRC_SYNCHRONIZER& s : set)
            for (const CLASS_SET& post_set : post.m_sets) {
                auto it = post_set.find(s);
                if (it == post_set.end()) continue;
                // Equal or greater strength passes. A chain that had strength 3 and now has 2 adds
                // one warning, however much it lost.
                if (it->get_strength() < s.get_strength()) weakened.push_back(s);
                // A registry filled by add() holds a key in one class only, so the remaining sets
                // need not be searched.
                break;
            }
    if (!weakened.empty()) {
        report_synchronizers("FOUND SOME WEAKENED SYNCHRONIZERS", weakened);
        results.add(RUVE_DRC_VERIFY_WEAKENING_WARNINGS, (int)weakened.size());
    }
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

void RUVE_DRC_VERIFY_RESULTS::add(RUVE_DRC_VERIFY_COUNT which, int n) {
    // Keeps the two totals in step by relying on the enum order: errors, total errors, warnings,
    // total warnings. Adding 3 weakening warnings raises that count and the warning total by 3 and
    // leaves the error total alone. A new kind must be placed on the correct side of the totals.
    counts[which] += n;
    if (which < RUVE_DRC_VERIFY_TOTAL_ERRORS)
        counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] += n;
    else if (which > RUVE_DRC_VERIFY_TOTAL_ERRORS && which < RUVE_DRC_VERIFY_TOTAL_WARNINGS)
        counts[RUVE_DRC_VERIFY_TOTAL_WARNINGS] += n;
}

std::string RUVE_DRC_VERIFY_RESULTS::summary() const {
    auto item = [this](int k) {
        // A count of 1 gives "1 total error", while 0 and 2 give "0 total errors" and "2 total
        // errors".
        return std::to_string(counts[k]) + " " + RUVE_DRC_ERROR_TYPES[k] + (counts[k] == 1 ? "" : "s");
    };
    std::string out;
    const int first[] = {0, 1, 2, 3, 4, 6, 7};
    // The indices skip 5 and 8, the totals, which go on a line of their own.
    for (size_t i = 0; i < 7; ++i) out += (i ? ", " : "") + item(first[i]);
    out += ".\n" + item(RUVE_DRC_VERIFY_TOTAL_ERRORS) + ", " + item(RUVE_DRC_VERIFY_TOTAL_WARNINGS) + ".";
    return out;
}

// ---------------------------------------------------------------------------
// Node verification
// ---------------------------------------------------------------------------

void RUVE_DRC_NODE::verify(const RUVE_DRC_INST_SET& post, const RUVE_NT* tracker,
                           RUVE_DRC_VERIFY_RESULTS& results) const {
    RUVE_DRC_LOG& log = drc_log();
    if (tracker && tracker->is_node_tracked(m_id)) {
        log << "Node " << m_id << " IS TRACKED";
        log.log(100);
        // A tracked node was changed by the flow, which already breaks the rule for marked logic.
        // One error is recorded and its connections are not compared.
        if (m_dont_touch) {
            log << "Verify node " << m_id << " FAILED: it has tracked changes, but was marked don't touch!";
            log.log(log.get_level());
            results.add(RUVE_DRC_VERIFY_TRACKED_DONT_TOUCH_ERRORS);
            return;
        }
        std::vector<RUVE_NT_NODE_ID> leaves;
        if (!tracker->find_successors_of_node(m_id, leaves, RUVE_NT_LR_LEAVES)) RUVE_INTERNAL_ERROR("success");
        log << "Verifying TRACKED node " << m_id << "...";
        log.log(100);
        // The old node's connections are required of each leaf, so a register duplicated into two
        // is checked twice and can add an error for each copy.
        for (const RUVE_NT_NODE_ID& leaf : leaves) {
            log << "  verifying child node " << leaf << "...";
            log.log(100);
            verify(leaf, post.get_node(leaf), results);
        }
        return;
    }
    log << "Node " << m_id << " IS NOT TRACKED";
    log.log(100);
    verify(m_id, post.get_node(m_id), results);
}

void RUVE_DRC_NODE::verify(RUVE_NT_NODE_ID id, const RUVE_DRC_NODE* node, RUVE_DRC_VERIFY_RESULTS& results) const {
    RUVE_DRC_LOG& log = drc_log();
    const int level = log.get_level();
    // A removed node is a warning, not an error, since a flow may legitimately delete logic.
    if (!node) {
        log << "WARNING: Old node " << m_id << " mapped to new node " << id << ", but that node was DELETED!";
        log.log(100);
        results.add(RUVE_DRC_VERIFY_NODE_DELETION_WARNINGS);
        return;
    }
    auto affected = [&](const RUVE_DRC_INBOUND& e) {
        log << "IS ASYNC? ";
        log(e.m_is_async);
        log << " DONTTOUCH NODE? ";
        log(m_dont_touch);
        log.log(level);
        log << "(The affected node is #" << m_id << " in old set, #" << id << " in new)";
        log.log(level);
    };
    for (const auto& entry : m_inbound) {
        const RUVE_DRC_INBOUND& e = entry.second;
        // Ordinary synchronous connections may be rewired freely by the flow. Asynchronous ones,
        // and those entering don't-touch logic, have to match.
        if (!e.m_is_async && !m_dont_touch) continue;
        auto found = node->m_inbound.find(e.m_dest);
        if (found == node->m_inbound.end()) {
            log << "verify FAILED: had to match an iterm (" << e.m_dest << ") which no longer exists";
            log.log(level);
            affected(e);
            log << "EXISTING NEW ITERMS:";
            for (const auto& other : node->m_inbound) log << " " << other.second.m_dest;
            log.log(level);
            results.add(RUVE_DRC_VERIFY_MISSING_ITERM_ERRORS);
            // The comparison stops at the first failure, so one pair of old and new node adds at
            // most one missing or mismatched error, even if several connections differ.
            return;
        }
        // Sources must be equal, and the mask is compared only for transparent sources, because
        // the constructor records it only for LUTs.
        const RUVE_DRC_INBOUND& f = found->second;
        // All 64 bits of the masks are compared: a changed 6-input function
        // of a don't-touch LUT is found.
        const bool same = e.m_source == f.m_source && e.m_dest.m_port_index == f.m_dest.m_port_index &&
                          e.m_dest.m_port_type == f.m_dest.m_port_type && e.m_is_opaque == f.m_is_opaque &&
                          (e.m_is_opaque || e.m_lutmask == f.m_lutmask);
        // Only a mismatch gets this far, and the exception is for asynchronous connections alone.
        // The loop then goes on, so the node's other connections are still checked.
        if (!same && moved_onto_own_pipeline(e, f)) {
            log << "Node " << m_id << " connected-iterm " << e.m_dest << " moved to pipeline register "
                << f.m_source;
            log.log(100);
            continue;
        }
        if (!same) {
            log << "verify FAILED: node " << m_id << " connected-iterm " << e.m_dest << " mismatch";
            log.log(level);
            affected(e);
            results.add(RUVE_DRC_VERIFY_MISMATCHED_ITERM_ERRORS);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Tracking files
// ---------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const RUVE_DRC_NODE& node) {
    out << "Node <" << node.m_id << ">";
    if (node.m_dont_touch) out << " (don't touch!)";
    out << " clock colour: " << node.m_clock << "\n";
    out << "INBOUND CONNECTIONS:\n";
    for (const auto& entry : node.m_inbound) {
        const RUVE_DRC_INBOUND& e = entry.second;
        // The mask is printed in hex, and std::dec must follow it: the base setting stays with the
        // stream and would otherwise turn later node ids and indices into hex.
        out << "\t(" << (e.m_is_async ? "ASYNC" : " SYNC") << ") FROM " << e.m_source << ": " << std::hex
            << std::setw(4) << std::setfill(' ') << e.m_lutmask << std::dec << " TO " << e.m_dest << "\n";
    }
    return out << "\n";
}

void log(const char* tag, const char* flow, const RUVE_DRC_SYNCHRONIZER_REGISTRY& registry,
         const RUVE_DRC_INST_SET& set) {
    // Without this setting no file is opened and no text is built, so the calls from the entry
    // points cost next to nothing.
    if (!cfg_is_on("fsyn_dump_drc_tracking")) return;
    // The tag keeps the dumps of one flow apart: with flow name "map" the name parts are PRE_map,
    // REF_map and POST_map.
    const std::string name = ruve_working_file_name(RUVE_WF_DRC_TRACKING, {std::string(tag) + "_" + (flow ? flow : "")});
    drc_log() << "Dumping DRC TRACK info to file < " << name << " >";
    drc_log().log(2);
    // A fixed name in the working directory: opened through the engine's
    // careful writer, which refuses (and never waits on) what is not a
    // regular file there.
    FILE* file = RUVE_OPEN_OUTPUT_FILE(name, false, "tracking file");
    // A dump that cannot be opened is skipped, and the check itself carries on.
    if (!file) return;
    std::ostringstream out;
    for (int k = 0; k < 3; ++k) {
        out << registry.m_sets[k].size() << " " << RUVE_DRC_SYNCHRONIZER_REGISTRY::names[k] << " synchronizers:\n";
        for (const RUVE_DRC_SYNCHRONIZER& s : registry.m_sets[k])
            out << "From " << s.m_source << " to " << s.m_dest << " in new graph (" << s.m_old_source << " to "
                << s.m_old_dest << " in old)\n";
    }
    out << "\n" << set.m_globals.size() << " GLOBALS:\n\n";
    for (const RUVE_DRC_SOURCE& g : set.m_globals) out << g << "\n";
    out << "\n" << set.m_nodes.size() << " NODES:\n\n";
    for (const auto& entry : set.m_nodes) out << entry.second;
    const std::string text = out.str();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // as well, because buffered data may fail to reach the disk only at that point.
    if (std::fclose(file) != 0 || !written) RUVE_INTERNAL_ERROR("tracking file");
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

void fsyn_drc_instrument(RUVE_API* api, const char* name) {
    if (!record_drc_call("instrument", api, name)) return;
    // Objects a flow left without verification go first.
    free_state();
    GEN_STOPWATCH stopwatch;
    stopwatch.start();
    my_log = new RUVE_DRC_LOG();
    // Leaves the log object in place but no registry or node set; the next call to either entry
    // point deals with it.
    if (family_unsupported(api)) return;
    // Must exist before the node set is constructed below, since that constructor's searches write
    // into it. The same holds for drc_util, which supplies the LUT masks.
    synchronizer_registry = new RUVE_DRC_SYNCHRONIZER_REGISTRY();
    *my_log << "***** BEGIN DRC INSTRUMENTATION (REFERENCE) *****";
    my_log->log(0);
    drc_util = api->get_fsyn_net_util();
    CDB_ATOM_NETLIST* atoms = api->get_atom_netlist();
    if (!atoms) {
        RUVE_INTERNAL_ERROR("atoms");
        return;
    }
    // Kept after this function returns: together with the registry it is the reference that
    // fsyn_drc_verify compares against.
    drc_old_instrumentation = new RUVE_DRC_INST_SET(*atoms);
    log("PRE", name, *synchronizer_registry, *drc_old_instrumentation);
    *my_log << "***** END DRC INSTRUMENTATION (REFERENCE) (done in " << stopwatch.get_lap_text() << " ) *****";
    my_log->log(0);
    stopwatch.stop();
}

void fsyn_drc_verify(RUVE_API* api, const char* name) {
    if (!record_drc_call("verify", api, name)) return;
    GEN_STOPWATCH stopwatch;
    stopwatch.start();
    // Verification may be called without a preceding instrumentation; the log is then created
    // here, and the check further down ends the call for lack of a reference.
    if (!my_log) my_log = new RUVE_DRC_LOG();
    if (family_unsupported(api)) {
        free_state();
        return;
    }
    *my_log << "***** BEGIN DRC INSTRUMENTATION (VERIFICATION) *****";
    my_log->log(0);
    RUVE_NT* tracker = api->get_fsyn_nt();
    if (!tracker) RUVE_INTERNAL_ERROR("tracker_ptr");
    CDB_ATOM_NETLIST* atoms = api->get_atom_netlist();
    if (!tracker || !atoms || !synchronizer_registry || !drc_old_instrumentation) {
        // Nothing to compare with: no tracker, no netlist or no reference.
        if (!atoms) RUVE_INTERNAL_ERROR("atoms");
        free_state();
        return;
    }
    // Translation has to happen while the old registry still exists, as the next statement deletes
    // it. The unique_ptr frees the translated copy on return, since free_state does not know about
    // it.
    std::unique_ptr<RUVE_DRC_SYNCHRONIZER_REGISTRY> translated(
        new RUVE_DRC_SYNCHRONIZER_REGISTRY(*synchronizer_registry, tracker));
    delete synchronizer_registry;
    // An empty registry takes the old one's place so that building the new node set fills it with
    // the crossings found after the flow.
    synchronizer_registry = new RUVE_DRC_SYNCHRONIZER_REGISTRY();
    drc_util = api->get_fsyn_net_util();
    drc_new_instrumentation = new RUVE_DRC_INST_SET(*atoms);
    log("REF", name, *translated, *drc_new_instrumentation);
    log("POST", name, *synchronizer_registry, *drc_new_instrumentation);
    *my_log << "***** END DRC INSTRUMENTATION (VERIFICATION) (done in " << stopwatch.get_lap_text() << " ) *****";
    my_log->log(0);
    stopwatch.stop();
    GEN_STOPWATCH check;
    check.start();
    RUVE_DRC_VERIFY_RESULTS results;
    // The translated reference is the object and the fresh registry the argument; swapping them
    // would report simplified crossings as errors and strengthened ones as weakened.
    translated->verify(*synchronizer_registry, results);
    const size_t before = drc_old_instrumentation->m_globals.size();
    const size_t after = drc_new_instrumentation->m_globals.size();
    // Only growth is an error, and it counts once whatever its size: going from 4 to 6 globals
    // adds one error, going from 6 to 4 adds none.
    if (after > before) {
        *my_log << "ERROR: There are now " << after << " globals when there used to be only " << before;
        my_log->log(my_log->get_level());
        results.add(RUVE_DRC_VERIFY_GLOBAL_COUNT_ERRORS);
    }
    // Must precede the loop below, where moved_onto_own_pipeline consults this map to excuse
    // clears moved by asynchronous pipelining.
    pipeline_register_sources() = RUVE_PIPE_ASYNC::pipeline_register_sources();
    for (const auto& entry : drc_old_instrumentation->m_nodes)
        entry.second.verify(*drc_new_instrumentation, tracker, results);
    *my_log << "***** DRC COMPLETE (done in " << check.get_lap_text() << " ) *****";
    my_log->log(0);
    *my_log << results.summary();
    my_log->log(0);
    check.stop();
    // State is released before the error is raised, so a failed check leaves nothing behind for
    // the next flow. The results are a local object and remain readable, but my_log is gone from
    // here on.
    free_state();
    if (results.counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] != 0)
        RUVE_INTERNAL_ERROR("counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] == 0");
}

// Returns the live list in call order, with entries such as "verify map". Later calls append to it
// and may move its elements, so callers should copy what they want to keep.
const std::vector<std::string>& fsyn_drc_records() { return drc_records(); }

// The one place shown that empties the list; starting a new instrumentation does not.
void fsyn_drc_clear_records() { drc_records().clear(); }
