// The replay slots of the belvick change log: a belvick compile replays a log
// written by the dorrel family by rebuilding every logged cell as a new
// belvick logic cell (a high-speed adder as a pair of chained cells), by
// applying the per-node connection entries, by matching or creating the
// logged clock buffers, and by sweeping the netlist at the end.
//
// Each slot first resolves every name, term and table entry its entry needs
// and only then edits the netlist, so that a refused entry changes nothing
// (instance names interned on the way stay: they belong to the name
// database).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

namespace {

// Handed to insert_atom for each cell this file inserts, in the place where an output port type is
// expected.
constexpr DB_OUTPUT_PORT_TYPE NO_OUTPUT_PORT = DB_OUTPUT_PORT_TYPE(6155);
constexpr CDB_ATOM_TYPE BLV_COMB = CDB_ATOM_BLV_LCELL_COMB_ENUM;
// The pair built for an adder is found again only through these suffixes: later entries name the
// adder, and the slots append the suffix to get each cell. For an adder x the cells are
// x_HS_ADDER_NODE1 and x_HS_ADDER_NODE2, so building and lookup have to use the same strings.
constexpr const char* HS_ADDER_SUFFIX_1 = "_HS_ADDER_NODE1";
constexpr const char* HS_ADDER_SUFFIX_2 = "_HS_ADDER_NODE2";

// The connection words.
bool is_word(const std::string& word, const char* keyword) { return word == keyword; }
// In a store entry these words stand in the connection array like source names, but they give a
// port its role in a latch. The first one met starts the latch part of the array, see
// reproduce_store_node_info.
bool is_latch_role_word(const std::string& word) {
    return word == "CLEAR" || word == "PRESET" || word == "ENABLE0" || word == "ENABLE1" || word == "FEEDBACK";
}

// A null name or output gives an empty string, so callers may compare the result with a logged
// name without testing first.
std::string short_name(const HDB_INSTANCE_NAME* name) { return name ? name->get_short_hpath() : std::string(); }
std::string short_name(const CDB_ATOM_OTERM* oterm) {
    return oterm ? short_name(oterm->get_instance_name()) : std::string();
}
// Null gives id 0, so outputs and nodes without a name share one key in the name tables.
unsigned name_id(const HDB_INSTANCE_NAME* name) { return name ? name->get_id() : 0; }

// Tied to a constant: connected without a source; inverted is ground.
bool is_tied(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected() && !iterm->get_source(); }
// The invert flag has two meanings: on an input without a source it tells ground from VCC, on an
// input with a source it is the polarity. Code that swaps a ground tie for a real source therefore
// has to clear the flag, or the new signal would arrive inverted.
bool is_tied_vcc(const CDB_ATOM_ITERM* iterm) { return is_tied(iterm) && !iterm->is_inverted(); }
bool is_tied_gnd(const CDB_ATOM_ITERM* iterm) { return is_tied(iterm) && iterm->is_inverted(); }

}  // namespace

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

void RUVE_LOG_BLV::build_name_id_to_oterm_map() {
    // Both tables are emptied before the checks, so a missing netlist leaves them empty and not
    // filled with pointers from an earlier build.
    m_name_id_to_node_map.clear();
    m_name_id_to_oterm_map.clear();
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_fsyn_api->get_atom_netlist())) return;
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) continue;
        CDB_ATOM_OTERM* primary = node->get_primary_output_term();
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm || oterm->get_port_type() == DB_OUTPUT_PORT_TYPE(6)) continue;
            // An output is entered when something uses it, when it belongs to a high-speed adder
            // cell, or when it is the primary output of its node. An unused secondary output stays
            // out of the table. Where two outputs share a name id, the one met later in the
            // netlist replaces the earlier one.
            if (oterm->has_fanout() || node->is_lcell_hsadder() || oterm == primary)
                m_name_id_to_oterm_map[name_id(oterm->get_instance_name())] = oterm;
        }
        m_name_id_to_node_map[name_id(node->get_instance_name())] = node;
    }
}

// ---------------------------------------------------------------------------
// Cell creation and shared helpers
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_LOG_BLV::create_new_comb_node(HDB_INSTANCE_NAME* name) {
    // The cell returned is not in the netlist yet. The caller owns it until it either hands it to
    // insert_atom or gives it back with release(), as the store slots do when no reference node is
    // found.
    if (!m_fsyn_api || !m_fsyn_api->get_fsyn_cdb_interface()) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    return RUVE_CDB_INTERFACE::fsyn_create_new_blv_comb_node(MEM_MANAGER::get_default_segment(), name);
}

CDB_ATOM_NODE* RUVE_LOG_BLV::create_new_ff_node(HDB_INSTANCE_NAME* name) {
    // As for the combinational cell, the new register still has to be inserted by the caller.
    if (!m_fsyn_api || !m_fsyn_api->get_fsyn_cdb_interface()) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    return RUVE_CDB_INTERFACE::fsyn_create_new_blv_ff_node(MEM_MANAGER::get_default_segment(), name);
}

// Looks for a combinational cell to serve as the reference for insert_atom when the entry itself
// leads to none. Ids are tried downwards first: for below_id 120 that is 119, 118 and so on to 0.
// Only then is the node list walked from its start. Null means that neither search met a
// combinational cell, and the callers then refuse the entry.
CDB_ATOM_NODE* RUVE_LOG_BLV::find_fallback_reference_node(int below_id) {
    if (!m_fsyn_api || !m_fsyn_api->get_atom_netlist()) return nullptr;
    for (int id = below_id - 1; id >= 0; --id) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
        if (node && node->is_lcell_comb()) return node;
    }
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if (*it && (*it)->is_lcell_comb()) return *it;
    return nullptr;
}

void RUVE_LOG_BLV::forget_and_delete_node(CDB_ATOM_NODE* node) {
    if (!node) return;
    // The node is forgotten before it is deleted, since forget_node still needs the live node as
    // its argument.
    forget_node(node);
    m_fsyn_api->delete_atom(node);
}

// A true result lets the caller use m_fsyn_api, m_net_util and *cdb without further tests, and the
// slots rely on that. Go by the return value and not by *cdb: when only m_net_util is missing,
// *cdb is already set although the result is false.
bool RUVE_LOG_BLV::replay_tools_ready(RUVE_CDB_INTERFACE** cdb) {
    *cdb = nullptr;
    if (!RUVE_CHECK(m_fsyn_api)) return false;
    *cdb = m_fsyn_api->get_fsyn_cdb_interface();  // reports "m_fsyn_cdb_interface" itself
    return *cdb && RUVE_CHECK(m_net_util);
}

HDB_INSTANCE_NAME* RUVE_LOG_BLV::create_replay_name(const std::string& name) {
    // Null is reported here, so callers only have to stop. The name may stay interned even when
    // the entry is refused later.
    HDB_INSTANCE_NAME* iname = create_instance_name(name);
    if (!iname) RUVE_INTERNAL_ERROR("new_name");
    return iname;
}

// Has three outcomes. An empty partition name is accepted and leaves *partition_ptr null, which is
// then what insert_atom gets. A known name stores its id in *partition and points *partition_ptr
// at that same integer, so the caller's variable must live until insert_atom has run. An unknown
// name is reported and refused.
bool RUVE_LOG_BLV::resolve_partition(const std::string& part_name, int* partition, int** partition_ptr) {
    *partition_ptr = nullptr;
    if (part_name.empty()) return true;
    auto found = m_part_name_to_part_id_map.find(part_name);
    if (found == m_part_name_to_part_id_map.end()) {
        RUVE_INTERNAL_ERROR(
            "m_part_name_to_part_id_map.find(log_entry->m_part_name) != m_part_name_to_part_id_map.end()");
        return false;
    }
    *partition = found->second;
    *partition_ptr = partition;
    return true;
}

// ---------------------------------------------------------------------------
// Stored node information
// ---------------------------------------------------------------------------

namespace {

// The belvick logic cell's input ports (codes 0 to 8 of the logic-cell table).
bool blv_cell_has_input(DB_INPUT_PORT_TYPE port) {
    // The range test needs DB_DATA_A to DB_DATA_G to be consecutive values of the enumeration. The
    // two chain inputs are tested by name.
    return (port >= DB_DATA_A && port <= DB_DATA_G) || port == DB_CARRY_IN || port == DB_SHARE_IN;
}
// Takes the raw logged code, so that a value outside these four ports is refused before it is cast
// to the port type.
bool blv_cell_has_output(int port) {
    return port == DB_COMB_OUT || port == DB_SUM_OUT || port == DB_CARRY_OUT || port == DB_SHARE_OUT;
}

// One input of the new cell, resolved while planning and applied while building. The word points
// into the log entry's connection array, so a plan must not outlive its entry. The source stays
// null for DISCONNECT, VCC and GND.
struct INPUT_PLAN {
    DB_INPUT_PORT_TYPE port;
    const std::string* word;
    CDB_ATOM_OTERM* source;  // for a source word
};

// One output of the new cell. The two names differ when the output found for the logged name
// carries another instance name; the new output is then called by the log form of the logged name.
// The old output is also null when the same name was logged before in this entry.
struct OUTPUT_PLAN {
    DB_OUTPUT_PORT_TYPE port;
    HDB_INSTANCE_NAME* iname;  // the logged name's existing instance name (may be null)
    HDB_INSTANCE_NAME* name;   // the new output's name
    CDB_ATOM_OTERM* old;       // the same-named output it takes over (may be null)
};

// Nodes in insertion order, each once.
class NODE_ORDER {
public:
    // Two outputs of one old cell would otherwise list that cell twice, and the removal loop would
    // touch it again after its deletion. Null is refused as well, so the list holds real nodes
    // only.
    bool add(CDB_ATOM_NODE* node) {
        if (!node || !m_seen.insert(node->get_id()).second) return false;
        m_nodes.push_back(node);
        return true;
    }
    const std::vector<CDB_ATOM_NODE*>& nodes() const { return m_nodes; }

private:
    std::vector<CDB_ATOM_NODE*> m_nodes;
    std::set<int> m_seen;
};

}  // namespace

// Rebuilds one logged cell. The inputs and outputs are first turned into plans; then the cell is
// made, its outputs take the fanouts of the same-named old outputs, it is inserted, and its mask
// and latch data are set. Old cells go last, because only after the takeovers can be seen whether
// they still drive anything.
bool RUVE_LOG_BLV::reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) {
    if (!RUVE_CHECK(entry)) return false;
    const std::string& node_name = entry->m_node_name;
    // The node of this name is looked up for the virtual I/O test alone. The cells that the new
    // one replaces are found through the logged output names further down, not through the node
    // name.
    CDB_ATOM_NODE* existing = get_node_from_string(node_name);
    if (existing && is_virtual_io(existing)) {
        RUVE_INTERNAL_ERROR("reproduce_store_node_info() should never occur for VIOs!");
        return false;
    }
    RUVE_DEBUG.msg(100, "Reproducing store node info %s (log entry id %d)", node_name.c_str(), entry->m_log_id);
    if (entry->m_store_type == HS_ADDER_NODE) return reproduce_store_node_info_for_hs_adder(entry);
    // A false answer here is no failure: it means that the constant's output was not found in the
    // netlist, and the entry is then rebuilt like an ordinary cell.
    if (entry->m_is_gnd_or_vcc && reproduce_store_node_info_for_gnd_or_vcc_node(entry)) return true;

    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!replay_tools_ready(&cdb)) return false;
    const std::vector<int>& codes = entry->m_input_port_type;
    const std::vector<std::string>& words = entry->m_connection_array;
    // Code i and word i describe the same input. With unequal sizes the loop below would pair them
    // wrongly or read past the end of the words.
    if (words.size() != codes.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_connection_array.size() == log_entry->m_input_port_type.size()");
        return false;
    }
    if (entry->m_output_port_name.size() != entry->m_output_port_type.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_output_port_name.size() == log_entry->m_output_port_type.size()");
        return false;
    }

    // Resolve everything first: ports, sources, outputs, names, partition.
    CDB_ATOM_NODE* reference = nullptr;
    std::vector<INPUT_PLAN> inputs;
    std::vector<DB_INPUT_PORT_TYPE> latch_ports;
    std::vector<const std::string*> latch_words;
    std::set<int> input_ports;
    bool in_latch_words = false;
    // The array has two parts. Up to the first latch role word each pair is an input to build;
    // from that word on each pair only labels a port. The codes p, q, p, q with the words a, b,
    // CLEAR, FEEDBACK give two inputs, fed by a and b, and then mark p as the clear port and q as
    // the feedback port. Ports may thus appear again in the second part, which is why it is left
    // before the duplicate test.
    for (size_t i = 0; i < codes.size(); ++i) {
        const DB_INPUT_PORT_TYPE port = map_integer_to_input_port_type(codes[i], BLV_COMB);
        if (port == DB_MAX_INPUT_PORT_TYPE) return false;  // reported by the map
        in_latch_words = in_latch_words || is_latch_role_word(words[i]);
        if (in_latch_words) {
            latch_ports.push_back(port);
            latch_words.push_back(&words[i]);
            continue;
        }
        // The set holds the ports planned so far, so a second input on the same port is refused
        // here, before a cell exists.
        if (!blv_cell_has_input(port) || !input_ports.insert(port).second) {
            RUVE_INTERNAL_ERROR("new_node->implements(port_type) && !new_node->get_input_term_by_type(port_type)");
            return false;
        }
        INPUT_PLAN plan{port, &words[i], nullptr};
        if (!is_word(words[i], "DISCONNECT") && !is_word(words[i], "VCC") && !is_word(words[i], "GND")) {
            plan.source = get_oterm_from_string(words[i]);
            if (!plan.source) {
                RUVE_DEBUG.msg(100, "Unable to find the oterm %s", words[i].c_str());
                return refuse("the source " + words[i] + " of its input is not in the netlist");
            }
            reference = plan.source->get_my_node();
        }
        inputs.push_back(plan);
    }

    std::vector<OUTPUT_PLAN> outputs;
    std::set<int> output_ports;
    std::set<std::string> output_names;
    for (size_t k = 0; k < entry->m_output_port_type.size(); ++k) {
        const int port = entry->m_output_port_type[k];
        const std::string& name = entry->m_output_port_name[k];
        if (!blv_cell_has_output(port) || !output_ports.insert(port).second) {
            RUVE_INTERNAL_ERROR("new_node->implements(port_type) && !new_node->get_output_term_by_type(port_type)");
            return false;
        }
        OUTPUT_PLAN plan{DB_OUTPUT_PORT_TYPE(port), get_instance_name_from_string(name), nullptr, nullptr};
        // A name logged twice takes over its output only once.
        if (output_names.insert(name).second) plan.old = get_oterm_from_string(name);
        // Picks the name of the new output. An unknown name is interned. A known one is used as it
        // is when no old output was found or when the old output carries it. If the lookup led to
        // an output with a different instance name, the log form is used.
        if (!plan.iname)
            plan.name = create_replay_name(name);
        else if (!plan.old || plan.old->get_instance_name() == plan.iname)
            plan.name = plan.iname;
        else if (!(plan.name = log_form_name(plan.iname)))
            RUVE_INTERNAL_ERROR("new_name");
        if (!plan.name) return false;
        // When the old output serves as a carry, the build step opens the carry input of its cell.
        // That the input exists is established here, while the entry can still be refused without
        // a change.
        if (plan.old && plan.old->is_used_as(DB_CARRY_OUT)) {
            CDB_ATOM_NODE* orig_node = plan.old->get_my_node();
            if (!RUVE_CHECK(orig_node)) return false;
            if (!orig_node->get_input_term_by_type(DB_CARRY_IN)) {
                RUVE_INTERNAL_ERROR("orig_iterm");
                return false;
            }
        }
        // An old output's cell takes precedence over the cells feeding the inputs, since the
        // outputs are planned after them. With several candidates the last one wins.
        if (plan.old) reference = plan.old->get_my_node();
        outputs.push_back(plan);
    }
    int partition = -1;
    int* partition_ptr = nullptr;
    if (!resolve_partition(entry->m_part_name, &partition, &partition_ptr)) return false;
    HDB_INSTANCE_NAME* cell_name = create_replay_name(node_name);
    if (!cell_name) return false;
    // The cell is created only after the names, ports, sources and partition are settled. From
    // here to the insertion a refusal has to release it.
    CDB_ATOM_NODE* cell = create_new_comb_node(cell_name);
    if (!RUVE_CHECK(cell)) return false;
    if (!reference) reference = find_fallback_reference_node(cell->get_id());
    if (!reference) {
        RUVE_INTERNAL_ERROR("ref_node");
        // The cell has not been inserted, so it is released and not deleted through the netlist.
        cell->release();
        return false;
    }

    // Build: inputs, outputs taking over the old fanouts, insertion.
    MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
    // An input logged as DISCONNECT still gets its term, which stays open: none of the branches
    // below applies to it.
    for (const INPUT_PLAN& plan : inputs) {
        CDB_ATOM_ITERM* iterm = cdb->fsyn_create_new_iterm(segment, nullptr, cell, plan.port, 0);
        if (!RUVE_CHECK(iterm)) continue;
        if (plan.source)
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(plan.source, iterm);
        else if (is_word(*plan.word, "VCC"))
            cdb->fsyn_set_vcc(iterm);
        else if (is_word(*plan.word, "GND"))
            cdb->fsyn_set_gnd(iterm);
    }
    NODE_ORDER replaced;
    for (const OUTPUT_PLAN& plan : outputs) {
        CDB_ATOM_OTERM* oterm = cdb->fsyn_create_new_oterm(segment, nullptr, cell, plan.port, plan.name);
        if (!RUVE_CHECK(oterm)) continue;
        CDB_ATOM_OTERM* old = plan.old;
        // Moving the fanouts empties the old output, so that the has_fanout tests below see what
        // the old cell still drives for others. The boundary port id moves along, so that it
        // belongs to the output that now carries the signal.
        if (old) {
            CDB_ATOM_NODE* old_node = old->get_my_node();
            m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(oterm, old, false);
            move_boundary_port_id(old, oterm);
            replaced.add(old_node);
            if (old->is_used_as(DB_CARRY_OUT))
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(
                    old_node->get_input_term_by_type(DB_CARRY_IN), CDB_NET_ITERM::CONNECT_OPEN);
            const unsigned old_id = name_id(old->get_instance_name());
            // The old name's entry is dropped so that it no longer points at the replaced output.
            // When that name differs from the logged one it is entered again for the new output,
            // so later entries reach the new output by the old name as well as by the new one.
            m_name_id_to_oterm_map.erase(old_id);
            if (old->get_instance_name() != plan.iname) m_name_id_to_oterm_map[old_id] = oterm;
        }
        m_name_id_to_oterm_map[name_id(plan.name)] = oterm;
        if (!old) continue;
        // The old cell keeps the name of an output it still drives.
        CDB_ATOM_NODE* old_node = old->get_my_node();
        // The first other output with fanout gives its name to the old cell. A cell that loses
        // several outputs is looked at after each takeover and may be renamed more than once. One
        // with no output in use keeps its name and is removed at the end.
        for (CDB_ATOM_OTERM* other : old_node->get_output_terms()) {
            if (!other || other == old || !other->has_fanout()) continue;
            if (cdb->is_logging()) RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
            old_node->set_instance_name(other->get_instance_name());
            break;
        }
    }
    // The partition pointer is null when the entry named no partition.
    m_fsyn_api->insert_atom(cell, reference, RUVE_RDB_TABLE_ACTION_NEW, NO_OUTPUT_PORT, true, partition_ptr);
    m_name_id_to_node_map[name_id(cell_name)] = cell;
    if (RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map()) {
        RUVE_LOC location;
        // The new cell takes the x and y of its reference, provided that one has a location; an x
        // of -1 counts as none. The other fields of the location are left as a new RUVE_LOC has
        // them.
        if (chip_map->get_node_location(reference->get_id(), &location) && location.x_loc != -1) {
            RUVE_LOC placed;
            placed.x_loc = location.x_loc;
            placed.y_loc = location.y_loc;
            chip_map->set_node_location(cell->get_id(), placed);
        }
    }

    // The dorrel bit order becomes the belvick one.
    CDB_LUTMASK mask(6, entry->m_lutmask);
    // The mode is asked of the finished cell, so its terms must be in place before this. Extended
    // mode takes precedence: arithmetic mode is passed on only when the cell is not extended.
    const bool first_four = m_net_util->is_in_extended_mode(cell);
    convert_belvick_lutmask_to_dorrel_lutmask(mask, !first_four && m_net_util->is_in_arithmetic_mode(cell), first_four);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, mask, false);

    if (entry->m_store_type == LATCH_NODE) {
        CDB_ATOM_LATCH_INFO latch;
        for (size_t j = 0; j < latch_ports.size(); ++j) {
            const DB_INPUT_PORT_TYPE port = latch_ports[j];
            // A port tied to a constant gets no latch role. The sweeper call below folds such ties
            // into the mask.
            if (is_tied(cell->get_input_term_by_type(port, 0))) continue;
            const std::string& word = *latch_words[j];
            if (word == "CLEAR") {
                latch.set_clear_port(port);
            } else if (word == "PRESET") {
                latch.set_preset_port(port);
            } else if (word == "FEEDBACK") {
                latch.set_feedback_port(port);
            } else if (word == "ENABLE0" || word == "ENABLE1") {
                latch.set_enable_port(port);
                // Both enable words name the same kind of port and differ in polarity: ENABLE0
                // selects the normal mode and ENABLE1 the inverted one.
                latch.set_enable_mode(word == "ENABLE0" ? CDB_LATCH_ENABLE_MODE_NORMAL : CDB_LATCH_ENABLE_MODE_INVERTED);
            }
        }
        latch.set_output_port(DB_COMB_OUT);
        cut_set_atom_latch_info(cell, &latch);
        // The sweeper is made for this one cell and freed again at once. Without one the failure
        // is reported, and the cell stays in place with its latch data set.
        if (RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(m_fsyn_api)) {
            sweeper->collapse_all_constants_to_lutmask(cell);
            mem_delete_wrapper(sweeper);
        } else {
            RUVE_INTERNAL_ERROR("netlist_sweeper");
        }
    }

    // Replaced cells with no output left in use go; an output used as the
    // share output is released first.
    for (size_t r = 0; r < replaced.nodes().size(); ++r) {
        // The fanouts were moved away above, so what an output still has here is use by cells
        // outside this entry. Such use keeps the old cell unless it is only through the share
        // output. The table is given the output together with its id, since the id may by now
        // stand for a new output.
        CDB_ATOM_NODE* node = replaced.nodes()[r];
        bool stays = false;
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm || !oterm->has_fanout()) continue;
            if (!oterm->is_used_as(DB_SHARE_OUT)) {
                stays = true;
                break;
            }
            m_name_id_to_oterm_map.clear_if(name_id(oterm->get_instance_name()), oterm);
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(oterm->get_first_fanout(),
                                                                        CDB_NET_ITERM::CONNECT_OPEN);
        }
        if (!stays) forget_and_delete_node(node);
    }
    return true;
}

// Builds nothing. If the single logged output is already in the netlist, its cell is entered in
// the node table under its own name and the entry is done. A count other than one is reported;
// with several names the first is used, with none the answer is false.
bool RUVE_LOG_BLV::reproduce_store_node_info_for_gnd_or_vcc_node(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) {
    if (!RUVE_CHECK(entry)) return false;
    if (entry->m_output_port_name.size() != 1) RUVE_INTERNAL_ERROR("log_entry->m_output_port_name.size() == 1");
    if (entry->m_output_port_name.empty()) return false;
    CDB_ATOM_OTERM* oterm = get_oterm_from_string(entry->m_output_port_name[0]);
    if (!oterm || !oterm->get_my_node()) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    m_name_id_to_node_map[name_id(node->get_instance_name())] = node;
    return true;
}

// ---------------------------------------------------------------------------
// High-speed adders: a pair of chained cells
// ---------------------------------------------------------------------------

bool RUVE_LOG_BLV::map_hs_adder_input_port(int dorrel_port, bool* second_cell, DB_INPUT_PORT_TYPE* belvick_port) {
    // Says where an input of the logged adder sits in the pair: A and B on ports D and F of the
    // first cell, C and D on ports D and F of the second. Both carry codes lead to the first cell,
    // because the second cell's carry input is fed from inside the pair. A false return leaves
    // both results untouched.
    switch (dorrel_port) {
        case DB_DATA_A: *second_cell = false; *belvick_port = DB_DATA_D; return true;
        case DB_DATA_B: *second_cell = false; *belvick_port = DB_DATA_F; return true;
        case DB_DATA_C: *second_cell = true; *belvick_port = DB_DATA_D; return true;
        case DB_DATA_D: *second_cell = true; *belvick_port = DB_DATA_F; return true;
        case DB_CIN0:
        case DB_CIN1: *second_cell = false; *belvick_port = DB_CARRY_IN; return true;
        default: return false;
    }
}

namespace {

// One input of the pair. The source is null for VCC and GND and also for code 10, the second
// cell's carry input, which gets its source when the pair is chained.
struct HS_INPUT_PLAN {
    int cell;  // 0 first, 1 second
    DB_INPUT_PORT_TYPE port;
    const std::string* word;
    CDB_ATOM_OTERM* source;
};

// One output of the pair. The table is keyed by the logged name, even where the output itself is
// created under another name, which can happen for the internal carry alone.
struct HS_OUTPUT_PLAN {
    int cell;
    DB_OUTPUT_PORT_TYPE port;
    HDB_INSTANCE_NAME* iname;  // the logged name
    HDB_INSTANCE_NAME* name;   // the output's name
    CDB_ATOM_OTERM* old;       // the output it takes over (null for the internal carry)
};

// Sub-mask of one LUT half for the state of the input that selects it, when
// the pair is built: A (port 14) in bits 0 to 15, B (port 16) in 32 to 47.
uint64_t built_sub_mask(const CDB_ATOM_ITERM* iterm, bool half_b) {
    // The two halves answer to the same state with complementary masks. If A has a real source and
    // B is tied to ground, A gives 0xff and B gives 0xffff, and the cell's mask becomes
    // 0x0000ffff000000ff. An open or absent input gets the same pattern as one with a source.
    if (is_tied_vcc(iterm)) return half_b ? 0 : 0xffff;
    if (is_tied_gnd(iterm)) return half_b ? 0xffff : 0;
    return half_b ? 0xff00 : 0xff;
}

// The same when a connection entry recomputes it from the current mask.
uint64_t recomputed_sub_mask(const CDB_ATOM_ITERM* iterm, bool half_b, uint64_t current) {
    if (iterm && iterm->is_connected() && iterm->get_source()) return half_b ? 0xff00 : 0xff;
    if (is_tied_vcc(iterm)) return 0;
    if (is_tied_gnd(iterm)) return 0xffff;
    // An open input keeps its 16 bits. Its tie may have been folded into the mask earlier and the
    // term opened, so the mask is then the only place that still knows the constant. B's bits are
    // shifted down here and shifted up again by the caller.
    return half_b ? (current >> 32) & 0xffff : current & 0xffff;
}

}  // namespace

// Sets the mask of one cell of the pair from the state of its D and F inputs: from scratch when
// the pair is built, with recompute set after a connection entry. The bits 16 to 31 and 48 to 63
// are written as 0.
void RUVE_LOG_BLV::set_hs_adder_cell_mask(CDB_ATOM_NODE* cell, bool recompute) {
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    CDB_ATOM_ITERM* half_a = cell->get_input_term_by_type(DB_DATA_D, 0);
    CDB_ATOM_ITERM* half_b = cell->get_input_term_by_type(DB_DATA_F, 0);
    const uint64_t current = recompute ? m_net_util->get_lutmask(cell) : 0;
    const uint64_t a = recompute ? recomputed_sub_mask(half_a, false, current) : built_sub_mask(half_a, false);
    const uint64_t b = recompute ? recomputed_sub_mask(half_b, true, current) : built_sub_mask(half_b, true);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, CDB_LUTMASK(6, a | (b << 32)), false);
    // The tie is now in the mask.
    for (CDB_ATOM_ITERM* iterm : {half_a, half_b}) {
        // The ties are taken off only after the mask has been computed from them; in the other
        // order the constants would be lost. A missing input counts as not tied and is skipped.
        if (!is_tied(iterm)) continue;
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        // The flag marked ground on the tie. Left set, it would invert whatever source is
        // connected to this input later.
        if (iterm->is_inverted()) cdb->fsyn_clear_invert(iterm);
    }
}

// Rebuilds one logged adder as two cells. Inputs, outputs, names and partition are resolved first;
// then the terms are made, the carry chain is closed, both cells are inserted and get their masks,
// and the old cells are cleared away. The masks need the ties that the input loop sets and
// therefore come after it.
bool RUVE_LOG_BLV::reproduce_store_node_info_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) {
    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!RUVE_CHECK(entry) || !replay_tools_ready(&cdb)) return false;
    const std::string& adder = entry->m_node_name;
    // A second store entry for the same adder is accepted without work. The same set tells
    // reproduce_add_remove_connection that a name stands for a pair.
    if (m_hs_adder_names.count(adder)) return true;
    const std::vector<int>& codes = entry->m_input_port_type;
    const std::vector<std::string>& words = entry->m_connection_array;
    if (words.size() != codes.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_connection_array.size() == log_entry->m_input_port_type.size()");
        return false;
    }
    if (entry->m_output_port_name.size() != entry->m_output_port_type.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_output_port_name.size() == log_entry->m_output_port_type.size()");
        return false;
    }
    HDB_INSTANCE_NAME* adder_name = create_replay_name(adder);
    HDB_INSTANCE_NAME* cell_names[2] = {create_replay_name(adder + HS_ADDER_SUFFIX_1),
                                        create_replay_name(adder + HS_ADDER_SUFFIX_2)};
    if (!adder_name || !cell_names[0] || !cell_names[1]) return false;

    // Inputs by port code: 0 to 3 the data inputs, 9 and 10 the carry inputs.
    std::vector<HS_INPUT_PLAN> inputs;
    std::set<std::pair<int, int>> input_ports;
    bool second_has_carry = false;
    for (size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code < 0 || code > 10) {
            RUVE_INTERNAL_ERROR("This input type not currently supported by the log");
            RUVE_INTERNAL_ERROR("Unrecognized input port type for hs adder");
            return false;
        }
        // These codes are reported and left out, and the rest of the adder is still built, whereas
        // a code outside 0 to 10 refuses the whole entry.
        if (code >= 4 && code <= 8) {
            RUVE_INTERNAL_ERROR("Unrecognized input port type for hs adder");
            continue;
        }
        // Codes 2, 3 and 10 belong to the second cell. So code 3 becomes port F of the second
        // cell, code 9 the carry input of the first and code 10 the carry input of the second.
        HS_INPUT_PLAN plan{code == 2 || code == 3 || code == 10 ? 1 : 0,
                           code == 0 || code == 2 ? DB_DATA_D : code == 1 || code == 3 ? DB_DATA_F : DB_CARRY_IN,
                           &words[i], nullptr};
        // The key is the cell together with the port, since both cells of the pair have a D, an F
        // and a carry input.
        if (!input_ports.insert({plan.cell, plan.port}).second) {
            RUVE_INTERNAL_ERROR("!new_node->get_input_term_by_type(port_type)");
            return false;
        }
        second_has_carry = second_has_carry || code == 10;
        // The word of code 10 is not looked up as a source: that input is always fed by the first
        // cell's carry output.
        if (!is_word(words[i], "VCC") && !is_word(words[i], "GND") && code != 10) {
            plan.source = get_oterm_from_string(words[i]);
            if (!plan.source) {
                RUVE_DEBUG.msg(100, "Unable to find the oterm %s", words[i].c_str());
                return refuse("the source " + words[i] + " of its input is not in the netlist");
            }
        }
        inputs.push_back(plan);
    }

    // Outputs: the sums, the internal carry and the carry out.
    CDB_ATOM_NODE* reference = nullptr;
    NODE_ORDER replaced;
    std::vector<HS_OUTPUT_PLAN> outputs;
    std::set<std::pair<int, int>> output_ports;
    std::set<std::string> output_names;
    for (size_t k = 0; k < entry->m_output_port_type.size(); ++k) {
        const int port = entry->m_output_port_type[k];
        const std::string& name = entry->m_output_port_name[k];
        HDB_INSTANCE_NAME* iname = create_instance_name(name);
        if (!iname) {
            RUVE_DEBUG.msg(1, "Unable to find the oterm %s", name.c_str());
            return false;
        }
        // Only the first use of a name finds an old output. A repeated name passes for the
        // internal carry and leads to a refusal for the other three ports.
        CDB_ATOM_OTERM* old = output_names.insert(name).second ? get_oterm_from_string(name) : nullptr;
        if (!old && port != DB_COUT1)
            RUVE_DEBUG.msg(0, "Warning: Can't find the oterm %s for this hsadder in the PLII netlist", name.c_str());
        if (old) {
            reference = old->get_my_node();
            replaced.add(reference);
            // These two outputs land on the second cell of the new pair. The cell that feeds the
            // old one's carry input is therefore counted as replaced too.
            if (port == DB_COUT0 || port == DB_SUM_OUT1) {
                CDB_ATOM_ITERM* carry = reference->get_input_term_by_type(DB_CARRY_IN, 0);
                if (carry && carry->is_connected() && carry->get_source())
                    replaced.add(carry->get_source()->get_my_node());
            }
        }
        HS_OUTPUT_PLAN plan{0, DB_CARRY_OUT, iname, iname, old};
        // Despite their numbers, COUT1 is the internal carry, from the first cell to the second,
        // and COUT0 is the carry out of the pair. The plan starts out as the first cell's carry
        // output, which is what COUT1 keeps.
        switch (port) {
            case DB_SUM_OUT0: plan.port = DB_SUM_OUT; break;
            case DB_SUM_OUT1: plan.cell = 1; plan.port = DB_SUM_OUT; break;
            case DB_COUT0: plan.cell = 1; break;
            case DB_COUT1:
                // The internal carry takes over no fanouts, even if an output of its name exists.
                // That output's cell has already been noted as a reference and as replaced.
                plan.old = nullptr;
                if (!is_old_format(m_revision) && !old) {
                    // In logs that are not of the old format an unknown internal carry loses the
                    // last six characters of its name: of ten characters the first four are kept.
                    // A name of six or fewer stays whole.
                    plan.name = create_replay_name(name.size() > 6 ? name.substr(0, name.size() - 6) : name);
                    if (!plan.name) return false;
                }
                break;
            default:
                RUVE_INTERNAL_ERROR("Unrecognized port type");
                continue;
        }
        // A sum or carry out that matches no output in the netlist has no fanouts to take over,
        // and the entry is refused while nothing has been edited.
        if (port != DB_COUT1 && !old) return false;
        if (!output_ports.insert({plan.cell, plan.port}).second) {
            RUVE_INTERNAL_ERROR("!new_node->get_output_term_by_type(port_type)");
            return false;
        }
        outputs.push_back(plan);
    }
    // The carry outputs the chain needs when the log gives none.
    HDB_INSTANCE_NAME* carry_names[2] = {nullptr, nullptr};
    // The names are made now, so that a failure still refuses the entry cleanly. With p as the
    // short path of the cell, the first cell's output is called pCOUT0 and the second's pCOUT1.
    for (int c = 0; c < 2; ++c) {
        if (output_ports.count({c, DB_CARRY_OUT})) continue;
        carry_names[c] = create_replay_name(cell_names[c]->get_short_hpath() + (c == 0 ? "COUT0" : "COUT1"));
        if (!carry_names[c]) return false;
    }
    int partition = -1;
    int* partition_ptr = nullptr;
    if (!resolve_partition(entry->m_part_name, &partition, &partition_ptr)) return false;
    CDB_ATOM_NODE* cells[2] = {create_new_comb_node(cell_names[0]), create_new_comb_node(cell_names[1])};
    // If only one of the two cells could be made, it is released, as half a pair is of no use.
    if (!RUVE_CHECK(cells[0] && cells[1])) {
        for (CDB_ATOM_NODE* cell : cells)
            if (cell) cell->release();
        return false;
    }
    if (!reference) reference = find_fallback_reference_node(cells[0]->get_id());
    if (!reference) {
        RUVE_INTERNAL_ERROR("ref_node");
        cells[0]->release();
        cells[1]->release();
        return false;
    }

    // Build the pair.
    m_hs_adder_names.insert(adder);
    // The adder's own name belongs to neither cell, so its entry in the node table is null. The
    // cells are found by their suffixed names.
    m_name_id_to_node_map[name_id(adder_name)] = nullptr;
    m_name_id_to_node_map[name_id(cell_names[0])] = cells[0];
    m_name_id_to_node_map[name_id(cell_names[1])] = cells[1];
    MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
    for (const HS_INPUT_PLAN& plan : inputs) {
        CDB_ATOM_ITERM* iterm = cdb->fsyn_create_new_iterm(segment, nullptr, cells[plan.cell], plan.port, 0);
        if (!RUVE_CHECK(iterm)) continue;
        if (is_word(*plan.word, "VCC"))
            cdb->fsyn_set_vcc(iterm);
        else if (is_word(*plan.word, "GND"))
            cdb->fsyn_set_gnd(iterm);
        else if (plan.source)
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(plan.source, iterm);
    }
    // The second cell needs a carry input for the chain even if the log did not list one.
    if (!second_has_carry) cdb->fsyn_create_new_iterm(segment, nullptr, cells[1], DB_CARRY_IN, 0);
    for (const HS_OUTPUT_PLAN& plan : outputs) {
        CDB_ATOM_OTERM* oterm = cdb->fsyn_create_new_oterm(segment, nullptr, cells[plan.cell], plan.port, plan.name);
        if (!RUVE_CHECK(oterm)) continue;
        if (plan.old) {
            m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(oterm, plan.old, false);
            move_boundary_port_id(plan.old, oterm);
        }
        // Keyed by the logged name, so that later entries find the output even when it was created
        // under the shortened one.
        m_name_id_to_oterm_map[name_id(plan.iname)] = oterm;
    }
    // Chain the pair through the first cell's carry output.
    CDB_ATOM_OTERM* carry_out = cells[0]->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (!carry_out) carry_out = cdb->fsyn_create_new_oterm(segment, nullptr, cells[0], DB_CARRY_OUT, carry_names[0]);
    CDB_ATOM_ITERM* carry_in = cells[1]->get_input_term_by_type(DB_CARRY_IN, 0);
    if (RUVE_CHECK(carry_out && carry_in)) {
        // The log may have tied this input to ground, which sets the invert flag. It has to go
        // before the first cell's carry is connected.
        cdb->fsyn_clear_invert(carry_in);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(carry_out, carry_in);
        m_name_id_to_oterm_map[name_id(carry_out->get_instance_name())] =
            cells[1]->get_output_term_by_type(DB_CARRY_OUT, 0);
    }
    if (!cells[1]->get_output_term_by_type(DB_CARRY_OUT, 0))
        cdb->fsyn_create_new_oterm(segment, nullptr, cells[1], DB_CARRY_OUT, carry_names[1]);
    // Both cells are inserted next to the same reference and into the same partition, once their
    // terms and the chain exist.
    for (CDB_ATOM_NODE* cell : cells)
        m_fsyn_api->insert_atom(cell, reference, RUVE_RDB_TABLE_ACTION_NEW, NO_OUTPUT_PORT, true, partition_ptr);
    for (CDB_ATOM_NODE* cell : cells) set_hs_adder_cell_mask(cell, false);

    // Replaced cells: carry outputs are released; a cell with another output
    // in use stays with its chain inputs cut, the others go (and the cell
    // feeding their share input is looked at next).
    std::vector<CDB_ATOM_NODE*> pending = replaced.nodes();
    std::set<int> pending_ids;
    for (CDB_ATOM_NODE* node : pending) pending_ids.insert(node->get_id());
    // The list grows while it is walked, hence the index instead of an iterator. The id set holds
    // the cells still waiting: it keeps a cell from being queued twice, and as an id is taken out
    // when its turn comes, a cell that stayed can be queued and looked at again.
    for (size_t next = 0; next < pending.size(); ++next) {
        CDB_ATOM_NODE* node = pending[next];
        pending_ids.erase(node->get_id());
        bool stays = false;
        // The loop goes on after an output that keeps the cell, so that carry and share outputs
        // standing after it are released as well.
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm || !oterm->has_fanout()) continue;
            if (oterm->is_used_as(DB_CARRY_OUT) || oterm->is_used_as(DB_SHARE_OUT)) {
                m_name_id_to_oterm_map.clear_if(name_id(oterm->get_instance_name()), oterm);
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(oterm->get_first_fanout(),
                                                                            CDB_NET_ITERM::CONNECT_OPEN);
            } else {
                stays = true;
            }
        }
        if (stays) {
            for (DB_INPUT_PORT_TYPE port : {DB_CARRY_IN, DB_SHARE_IN}) {
                CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
                if (!iterm || !iterm->is_connected()) continue;
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
                if (iterm->is_inverted()) cdb->fsyn_clear_invert(iterm);
            }
            continue;
        }
        CDB_ATOM_ITERM* share = node->get_input_term_by_type(DB_SHARE_IN, 0);
        if (share && share->is_connected() && share->get_source()) {
            // The feeder is looked up while the node still exists, because the share input goes
            // with it. With this consumer gone the feeder may have no use left, so it is queued
            // for the same test.
            CDB_ATOM_NODE* feeder = share->get_source()->get_my_node();
            if (feeder && pending_ids.insert(feeder->get_id()).second) pending.push_back(feeder);
        }
        delete_node(node);
    }
    return true;
}

// The eleven entry kinds that name a rebuilt adder: the input term of the
// logged port on the cell of the pair that holds it.
RUVE_LOG_BLV::HS_TERM RUVE_LOG_BLV::find_hs_adder_term(const std::string& adder, int port, const char* unsupported,
                                                      CDB_ATOM_ITERM** iterm) {
    *iterm = nullptr;
    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!replay_tools_ready(&cdb)) return HS_TERM_REFUSE;
    // Gives one of three results. FOUND sets *iterm. REFUSE means that the tools, a cell of the
    // pair or the term is missing. PASS means that the logged port has no place in the pair: that
    // is reported with the caller's text, but the entry counts as replayed.
    CDB_ATOM_NODE* cells[2] = {get_node_from_string(adder + HS_ADDER_SUFFIX_1),
                               get_node_from_string(adder + HS_ADDER_SUFFIX_2)};
    if (!cells[0] || !cells[1]) {
        RUVE_INTERNAL_ERROR("node_a && node_b");
        return HS_TERM_REFUSE;
    }
    bool second = false;
    DB_INPUT_PORT_TYPE belvick_port = DB_MAX_INPUT_PORT_TYPE;
    if (!map_hs_adder_input_port(port, &second, &belvick_port)) {
        ruve_report_internal_error(unsupported, __FILE__, __LINE__);
        return HS_TERM_PASS;
    }
    *iterm = cells[second ? 1 : 0]->get_input_term_by_type(belvick_port, 0);
    if (!*iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return HS_TERM_REFUSE;
    }
    return HS_TERM_FOUND;
}

// The opening the adder's terminal slots share: an index other than 0 is
// reported (the pair's terms have index 0), the level-100 line `trace` (when
// given) names the adder and the port, and the pair's term is found.  True
// with *iterm set when the slot goes on; otherwise *answer is its result.
bool RUVE_LOG_BLV::open_hs_adder_slot(const std::string& adder, int port_type, int port_index, const char* trace,
                                      const char* unsupported, CDB_ATOM_ITERM** iterm, bool* answer) {
    // A wrong index is only reported; the slot then goes on with the term at index 0.
    if (port_index != 0) RUVE_INTERNAL_ERROR("lit_index == 0");
    if (trace) RUVE_DEBUG.msg(100, trace, adder.c_str(), port_type);
    // PASS turns into the answer true and REFUSE into false. When the slot goes on,
    // find_hs_adder_term has already checked the tools, so the slots use m_fsyn_api and m_net_util
    // directly.
    const HS_TERM found = find_hs_adder_term(adder, port_type, unsupported, iterm);
    *answer = found == HS_TERM_PASS;
    return found == HS_TERM_FOUND;
}

bool RUVE_LOG_BLV::reproduce_set_boundary_port_id_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing set boundary port id for hs adder %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    // The port's driver is looked up before the term is touched. A port that is unknown, or known
    // without a driver, refuses the entry and leaves the input as it was.
    auto driver = m_bp_name_to_oterm_map.find(entry->m_bp_name);
    if (driver == m_bp_name_to_oterm_map.end() || !driver->second) {
        RUVE_INTERNAL_ERROR("bp_oterm");
        return false;
    }
    m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, get_bpid_from_bp_name(entry->m_bp_name));
    // The input is opened before the port's driver is connected, so that it gives up its former
    // source first.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_fsyn_api->get_fsyn_cdb_interface()->fsyn_insert_fanin(iterm, driver->second);
    return true;
}

bool RUVE_LOG_BLV::reproduce_disconnect_boundary_port_id_for_hs_adder(
    LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing disconnect boundary port id for hs adder %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    // The id -1 stands for no boundary port. The connection itself is left alone, but the
    // connection entries, which pass over inputs that have a port id, act on this input again.
    m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    return true;
}

bool RUVE_LOG_BLV::reproduce_set_iterm_properties_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing set iterm properties for hs adder %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    cdb->fsyn_set_iterm_properties(iterm, entry->m_invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(entry->m_global_type),
                                   DB_PAD_TO_CORE, entry->m_connected_to_delay_chain, entry->m_use_delay_chain,
                                   entry->m_delay_chain_index, entry->m_user_delay_chain);
    // The data inputs' polarity is in the pair's masks, not in the term.
    if (entry->m_port_type != DB_CIN0 && entry->m_port_type != DB_CIN1 && iterm->is_inverted())
        cdb->fsyn_clear_invert(iterm);
    return true;
}

bool RUVE_LOG_BLV::reproduce_clear_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            nullptr, "Unsupported port type", &iterm, &answer))
        return answer;
    if (iterm->is_inverted()) m_fsyn_api->get_fsyn_cdb_interface()->fsyn_clear_invert(iterm);
    return true;
}

bool RUVE_LOG_BLV::reproduce_set_invert_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_INVERT* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            nullptr, "Unsupported port type", &iterm, &answer))
        return answer;
    m_fsyn_api->get_fsyn_cdb_interface()->fsyn_set_invert(iterm);
    return true;
}

bool RUVE_LOG_BLV::reproduce_replace_input_term_by_type_for_hs_adder(
    LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE* entry) {
    if (!RUVE_CHECK(entry)) return false;
    RUVE_DEBUG.msg(100, "Reproducing replace input term by type %s %d", entry->m_node_name.c_str(),
                   entry->m_port_type);
    CDB_ATOM_ITERM* iterm = nullptr;
    // This slot tests no port index and therefore calls find_hs_adder_term itself. A port without
    // a place in the pair is reported a second time here and still answers true.
    const HS_TERM found = find_hs_adder_term(entry->m_node_name, entry->m_port_type, "Unsupported node type", &iterm);
    if (found == HS_TERM_PASS) RUVE_INTERNAL_ERROR("iterm && node");
    if (found != HS_TERM_FOUND) return found == HS_TERM_PASS;
    // The term is opened before it is replaced by null, so that its source does not keep a fanout
    // to a term that is no longer there.
    if (iterm->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_replace_input_term_by_type(iterm->get_my_node(), nullptr,
                                                                   iterm->get_port_type());
    return true;
}

bool RUVE_LOG_BLV::reproduce_clear_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing clear global %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    m_fsyn_api->get_fsyn_cdb_interface()->fsyn_clear_global(iterm);
    return true;
}

bool RUVE_LOG_BLV::reproduce_set_global_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing set global %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    if (iterm->get_global_type() != entry->m_global_type)
        m_fsyn_api->get_fsyn_cdb_interface()->fsyn_set_global(iterm,
                                                               CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(entry->m_global_type));
    return true;
}

bool RUVE_LOG_BLV::reproduce_reset_delay_chain_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing reset delay chain %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    m_fsyn_api->get_fsyn_cdb_interface()->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    return true;
}

bool RUVE_LOG_BLV::reproduce_set_connected_to_delay_chain_for_hs_adder(
    LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN* entry) {
    if (!RUVE_CHECK(entry)) return false;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool answer = false;
    if (!open_hs_adder_slot(entry->m_node_name, entry->m_port_type, entry->m_port_index,
                            "Reproducing set connected to delay chain %s %d",
                            "Unrecognized port type", &iterm, &answer))
        return answer;
    // The direction is fixed to DB_PAD_TO_CORE, as in the slots that reset the delay chain and set
    // the term's properties; none is read from the entry.
    m_fsyn_api->get_fsyn_cdb_interface()->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, entry->m_value);
    return true;
}

// Applies a connection entry to a rebuilt adder. The entry lists ports, indices and words side by
// side. The changes are collected first and then applied, and at the end both masks are computed
// again from the new state of the inputs.
bool RUVE_LOG_BLV::reproduce_add_remove_connection_for_hs_adder(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry) {
    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!RUVE_CHECK(entry) || !replay_tools_ready(&cdb)) return false;
    const std::string& adder = entry->m_node_name;
    RUVE_DEBUG.msg(100, "Reproducing add/remove connection for hs adder %s", adder.c_str());
    CDB_ATOM_NODE* cells[2] = {get_node_from_string(adder + HS_ADDER_SUFFIX_1),
                               get_node_from_string(adder + HS_ADDER_SUFFIX_2)};
    // Missing cells are no refusal: the entry is passed over with a message and counts as
    // replayed.
    if (!cells[0] || !cells[1]) {
        RUVE_DEBUG.msg(0, "Waning: Can't find the hs adder nodes for %s", adder.c_str());
        return true;
    }
    const std::vector<std::string>& words = entry->m_sources;
    if (words.size() != entry->m_port_types.size() || words.size() != entry->m_port_indices.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_sources.size() == log_entry->m_port_types.size()");
        return false;
    }
    struct SLOT {
        CDB_ATOM_ITERM* iterm;
        const std::string* word;
        CDB_ATOM_OTERM* source;
    };
    std::vector<SLOT> slots;
    CDB_ATOM_NODE* cell = nullptr;
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (is_word(word, "UNCHANGED")) continue;
        bool second = false;
        DB_INPUT_PORT_TYPE mapped = DB_MAX_INPUT_PORT_TYPE;
        if (map_hs_adder_input_port(entry->m_port_types[i], &second, &mapped)) {
            cell = cells[second ? 1 : 0];
            port = mapped;
        } else {
            RUVE_INTERNAL_ERROR("Unrecognized port type in reproduce add/remove connection for hs adder");
            if (!cell) {
                RUVE_INTERNAL_ERROR("node");
                continue;
            }
        }
        SLOT slot{cell->get_input_term_by_type(port, 0), &word, nullptr};
        // An input bound to a boundary port is not changed by connection entries; its port decides
        // what feeds it.
        if (slot.iterm && m_fsyn_api->get_boundary_port_id(slot.iterm) != -1) continue;
        if (is_word(word, "DISCONNECT")) {
            // There is nothing to disconnect on a missing term, so that case is skipped, while the
            // other words need the term and refuse the entry without it.
            if (slot.iterm) slots.push_back(slot);
            continue;
        }
        if (!slot.iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            return false;
        }
        if (!is_word(word, "VCC") && !is_word(word, "GND")) {
            slot.source = get_oterm_from_string(word);
            if (!slot.source) continue;  // an unknown source leaves the input alone
        }
        slots.push_back(slot);
    }
    for (const SLOT& slot : slots) {
        // Each listed input is opened first, whatever comes next. For DISCONNECT this is the whole
        // change.
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(slot.iterm, CDB_NET_ITERM::CONNECT_OPEN);
        if (slot.source)
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(slot.source, slot.iterm);
        else if (is_word(*slot.word, "VCC"))
            cdb->fsyn_set_vcc(slot.iterm);
        else if (is_word(*slot.word, "GND"))
            cdb->fsyn_set_gnd(slot.iterm);
    }
    // This has to follow the loop, for it reads the new ties and sources from the terms. Both
    // cells are done, even if only one was changed. If A was opened after a tie folded as 0xffff
    // and B now has a source, the mask becomes 0x0000ff000000ffff: A keeps its bits and B gets
    // 0xff00.
    for (CDB_ATOM_NODE* pair_cell : cells) set_hs_adder_cell_mask(pair_cell, true);
    return true;
}

// ---------------------------------------------------------------------------
// Connection entries
// ---------------------------------------------------------------------------

bool RUVE_LOG_BLV::reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* entry) {
    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!RUVE_CHECK(entry) || !replay_tools_ready(&cdb)) return false;
    const std::string& node_name = entry->m_node_name;
    // Sorts the entry by what its name stands for: a rebuilt adder or a node that is not a logic
    // cell, register or pin goes to a slot that takes the RAM form of the entry, which lists its
    // ports. The other nodes are handled here, where a word's position is its port code.
    if (m_hs_adder_names.count(node_name)) {
        auto* ram_form = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(entry);
        if (!ram_form) {
            RUVE_INTERNAL_ERROR("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM");
            return false;
        }
        return reproduce_add_remove_connection_for_hs_adder(ram_form);
    }
    CDB_ATOM_NODE* node = get_node_from_string(node_name);
    RUVE_DEBUG.msg(100, "Reproducing add/remove connection %s", node_name.c_str());
    // An unknown node is accepted and not refused, so that the replay can go on.
    if (!node) {
        RUVE_DEBUG.msg(100, "Warning, unable to find the node.  This could be due to boundary ports");
        return true;
    }
    const bool comb = node->is_lcell_comb();
    const bool ff = node->is_lcell_ff();
    if (!comb && !ff && !node->is_pin()) {
        auto* ram_form = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(entry);
        if (!ram_form) {
            RUVE_INTERNAL_ERROR("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM");
            return false;
        }
        return reproduce_add_remove_connection_for_ram(ram_form, node);
    }
    // A register without a synchronous load input passes this test, since a missing term does not
    // count as tied.
    if (ff && is_tied_vcc(node->get_input_term_by_type(DB_SYNCH_LOAD, 0))) {
        RUVE_DEBUG.msg(100, "Register %s has a VCC sload", node_name.c_str());
        return false;
    }
    // Logic cells have 11 port codes, registers 9 and pins 16. The position in the array is the
    // only link between word and port, so the size must match exactly. A word at position 3 is for
    // port code 3, and positions left alone hold UNCHANGED.
    const size_t slot_count = comb ? 11 : ff ? 9 : 16;
    if (entry->m_connection_array.size() != slot_count) {
        RUVE_INTERNAL_ERROR("log_entry->m_connection_array.size() == number of port codes of the node");
        return false;
    }

    // Resolve every slot before the first is applied.
    enum SLOT_KIND { DISCONNECT, TIE_VCC, TIE_GND, GND_CELL, SOURCE };
    struct SLOT {
        CDB_ATOM_ITERM* iterm;
        SLOT_KIND kind;
        CDB_ATOM_OTERM* source;
    };
    std::vector<SLOT> slots;
    const bool vio = is_virtual_io(node);
    for (size_t i = 0; i < slot_count; ++i) {
        const std::string& word = entry->m_connection_array[i];
        if (is_word(word, "UNCHANGED")) continue;
        const DB_INPUT_PORT_TYPE port = map_integer_to_input_port_type(int(i), node->get_atom_type());
        if (port == DB_MAX_INPUT_PORT_TYPE) return false;  // reported by the map
        // On a virtual I/O the pad input stands in for whatever port the code maps to.
        SLOT slot{node->get_input_term_by_type(vio ? CUT_VIRTUAL_IO_UTIL::get_pad_iport_for_vio(node) : port, 0), DISCONNECT, nullptr};
        if (slot.iterm && m_fsyn_api->get_boundary_port_id(slot.iterm) != -1) continue;
        if (is_word(word, "DISCONNECT")) {
            // An absent input is already disconnected and needs no slot. The other words require
            // the term, which is checked before the slot is stored.
            if (slot.iterm) slots.push_back(slot);
            continue;
        }
        if (is_word(word, "VCC")) {
            slot.kind = TIE_VCC;
        } else if (is_word(word, "GND")) {
            RUVE_ENV* env = m_fsyn_api->get_ruve_env();
            // Both are checked now, while nothing has been edited: the term is asked for its usage
            // right below, and the loop that fetches the constant cell uses the environment
            // without testing it.
            if (!RUVE_CHECK(env) || !RUVE_CHECK(slot.iterm)) return false;
            // A register's data input goes to its partition's constant cell.
            slot.kind = ff && slot.iterm->get_any_usage_as() == DB_REGIN ? GND_CELL : TIE_GND;
        } else if (is_word(word, "~GND") && is_old_format(m_revision)) {
            // The word ~GND is a ground tie in logs of the old format only. In others it goes to
            // the source lookup below like any name.
            slot.kind = TIE_GND;
        } else {
            slot.kind = SOURCE;
            slot.source = get_oterm_from_string(word);
            if (!slot.source) {
                RUVE_DEBUG.msg(1, "Add/remove connection could not find the oterm %s", word.c_str());
                // No slot has been applied yet, so one unknown source leaves the whole node
                // unchanged. The adder slot differs here and only skips the input concerned.
                return refuse("its source " + word + " is not in the netlist");
            }
        }
        if (!RUVE_CHECK(slot.iterm)) return false;
        slots.push_back(slot);
    }
    // The host may make the constant cell on demand: asked for last, once
    // everything else resolved.
    CDB_ATOM_OTERM* gnd_out = nullptr;
    for (SLOT& slot : slots) {
        if (slot.kind != GND_CELL) continue;
        // The cell is fetched once and serves the further ground slots of the entry.
        if (!gnd_out) {
            RUVE_ENV* env = m_fsyn_api->get_ruve_env();
            BPM_BOUNDARY_PORT_MANAGER* manager = env->get_boundary_port_manager();
            // Without a boundary port manager, or for a node in no partition, the id is -1 and the
            // general constant cell is used.
            const int partition = manager ? manager->get_atom_partition_id(node) : -1;
            CDB_ATOM_NODE* gnd_lcell =
                partition == -1 ? env->get_constant_node(-1) : env->get_partition_constant_node(partition);
            gnd_out = gnd_lcell ? gnd_lcell->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
            if (!gnd_out) {
                RUVE_INTERNAL_ERROR("gnd_lcell");
                return false;
            }
        }
        slot.source = gnd_out;
    }

    for (const SLOT& slot : slots) {
        CDB_ATOM_ITERM* iterm = slot.iterm;
        // A ground tie's invert flag goes when the input gets a real source.
        if (slot.kind == SOURCE && is_tied_gnd(iterm)) cdb->fsyn_clear_invert(iterm);
        // The ground test above has to come first: once the input is open it no longer counts as
        // tied, and the flag would stay and invert the new source.
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        switch (slot.kind) {
            case DISCONNECT:
                // An opened logic cell input also loses its invert flag. Registers and pins keep
                // theirs.
                if (comb && iterm->is_inverted()) cdb->fsyn_clear_invert(iterm);
                break;
            case TIE_VCC: cdb->fsyn_set_vcc(iterm); break;
            case TIE_GND: cdb->fsyn_set_gnd(iterm); break;
            case GND_CELL: cdb->fsyn_insert_fanin(iterm, slot.source); break;
            case SOURCE: m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(slot.source, iterm); break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Clock buffers
// ---------------------------------------------------------------------------

bool RUVE_LOG_BLV::reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF* entry) {
    // Makes the logged clock name usable in one of three ways: the name is already known, an equal
    // buffer exists under another name, or a new buffer is made. Later entries can then use the
    // name as a source.
    if (!RUVE_CHECK(entry) || !RUVE_CHECK(m_fsyn_api)) return false;
    if (get_oterm_from_string(entry->m_output_name)) return true;

    // The first buffer of the same clock type fed by the same-named sources.
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    CDB_ATOM_NODE* match = nullptr;
    CDB_ATOM_OTERM* match_out = nullptr;
    for (auto it = netlist ? netlist->begin_node_list() : CDB_ATOM_NETLIST::NODE_ITERATOR();
         netlist && it != netlist->end_node_list() && !match; ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !node->is_clkbuf() || int(CUT_CLKBUF_UTIL::get_clock_type(node)) != entry->m_clock_type) continue;
        const CDB_ATOM_ITERM* in68 = node->get_input_term_by_type(DB_CLKBUF_IN, 0);
        const CDB_ATOM_OTERM* source68 = in68 && in68->is_connected() ? in68->get_source() : nullptr;
        if (!source68 || short_name(source68) != entry->m_clock_source) continue;
        const CDB_ATOM_ITERM* in7 = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
        const bool in7_connected = RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE);
        const CDB_ATOM_OTERM* source7 = in7_connected ? in7->get_source() : nullptr;
        // A clock enable that is connected without a source is tied to a constant. Such a buffer
        // is not taken, whatever the entry says about the second source.
        if (in7_connected && !source7) continue;
        if (!entry->m_second_source.empty()) {
            // If the log names en as second source, a buffer whose enable is open or fed by
            // something else is passed over. If the log names none, a buffer fits when its enable
            // is open or when the source there has no name.
            if (!source7 || short_name(source7) != entry->m_second_source) continue;
        } else if (source7 && !short_name(source7).empty()) {
            continue;
        }
        CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_CLKBUF_OUT, 0);
        if (!out) continue;
        match = node;
        match_out = out;
    }
    if (match) {
        RUVE_DEBUG.msg(100, "Found that the PLII clock %s is really the MXII clock %d %s", entry->m_output_name.c_str(),
                       match->get_id(), short_name(match_out).c_str());
        HDB_INSTANCE_NAME* name = create_replay_name(entry->m_output_name);
        if (!name) return false;
        // The logged name becomes a second way to the existing output. The netlist and the node
        // table stay as they are.
        m_name_id_to_oterm_map[name_id(name)] = match_out;
        return true;
    }

    // None: a new buffer, once its sources are known.
    RUVE_CDB_INTERFACE* cdb = nullptr;
    if (!replay_tools_ready(&cdb)) return false;
    // Sources, environment and name are all settled before the buffer is created, so that these
    // refusals leave nothing to undo.
    CDB_ATOM_OTERM* source = get_oterm_from_string(entry->m_clock_source);
    if (!source) return false;
    CDB_ATOM_OTERM* source7 = nullptr;
    if (!entry->m_second_source.empty() && !(source7 = get_oterm_from_string(entry->m_second_source))) return false;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    if (!RUVE_CHECK(env)) return false;
    HDB_INSTANCE_NAME* name = create_replay_name(entry->m_output_name);
    if (!name) return false;

    MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
    CDB_ATOM_NODE* buffer = CUT_CLKBUF_UTIL::create_clkbuf_atom(
        segment, CDB_CLKBUF_CLOCK_TYPE_ENUM(entry->m_clock_type), CDB_FAMILY_BLV);
    if (!RUVE_CHECK(buffer)) return false;
    CDB_ATOM_OTERM* out = cdb->fsyn_create_new_oterm(segment, nullptr, buffer, DB_CLKBUF_OUT, name);
    CDB_ATOM_ITERM* in68 = cdb->fsyn_create_new_iterm(segment, nullptr, buffer, DB_CLKBUF_IN, 0);
    BPM_BOUNDARY_PORT_MANAGER* manager = env->get_boundary_port_manager();
    if (manager) manager->update_atom_boundary_info(source->get_my_node());
    if (RUVE_CHECK(in68)) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, in68);
    if (source7) {
        CDB_ATOM_ITERM* in7 = cdb->fsyn_create_new_iterm(segment, nullptr, buffer, DB_CLOCK_ENABLE, 0);
        if (RUVE_CHECK(in7)) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source7, in7);
    }
    buffer->setup();
    if (cdb->is_logging()) RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
    buffer->set_instance_name(name);
    // The buffer goes in with its clock source's cell as reference and without a partition of its
    // own.
    m_fsyn_api->insert_atom(buffer, source->get_my_node(), RUVE_RDB_TABLE_ACTION_NEW, NO_OUTPUT_PORT, true, nullptr);
    // Buffer and output share the logged name, so both tables get it. For a matched buffer only
    // the output table does.
    m_name_id_to_node_map[name_id(name)] = buffer;
    m_name_id_to_oterm_map[name_id(name)] = out;
    if (manager && out) {
        manager->update_oterm_boundary_info(source, out);
        const int bpid = m_fsyn_api->get_boundary_port_id(out);
        // When the new output belongs to a boundary port, the ports attached to that one are
        // entered in both port tables with this output as their driver. The adder's boundary port
        // slot looks its driver up there and refuses the entry when it finds none.
        if (bpid != -1) {
            for (int id : manager->get_attached_boundary_port_ids(bpid)) {
                build_bp_name_to_bpid_map_recurse(id);
                build_bp_name_to_oterm_map_recurse(id, out);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sweep after the replay
// ---------------------------------------------------------------------------

void RUVE_LOG_BLV::run_netlist_sweeper(bool remove_nodes) {
    // The sweeper is created for this run and freed at the end of it. If the family supplies none,
    // that is reported and the netlist stays unswept.
    RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(m_fsyn_api);
    if (!sweeper) {
        RUVE_INTERNAL_ERROR("netlist_sweeper");
        return;
    }
    // Removing nodes is the caller's choice and comes before the constants; the propagation runs
    // either way.
    if (remove_nodes) sweeper->remove_nodes();
    // Constant propagation until a pass changes nothing, at most the
    // sweeper's 3000 passes.
    sweeper->propagate_constants();
    mem_delete_wrapper(sweeper);
}
