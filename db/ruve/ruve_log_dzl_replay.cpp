// The replay slots of the dorrel change log: a dorrel compile replays the log
// a belvick compile of the same design wrote.  The two netlists are mapped
// differently, so a logged cell is rebuilt as a new dorrel cell that takes
// over the fanouts of the outputs that carry the logged names; connection
// entries rewire inputs by slot; clock buffers are matched or created; the
// sweep after the replay removes what is left without fanout.
//
// Every handler resolves the names and objects its entry needs before it
// edits the netlist, so that a refused entry (false, which stops the replay)
// leaves the netlist and the replay tables as they were.  The one exception
// is the rebuilt cell's sources, which are searched in the replaced cells'
// fanin cones after the take-over of their outputs: when one of them does not
// resolve, the take-over is undone in reverse order before the refusal.
#include "db/ruve/ruve_log_dzl.h"

#include <algorithm>
#include <memory>
#include <set>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_netlist_sweeper_dzl.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"

namespace {

// Port codes of a stored node's inputs and of logic-cell connection slots.
constexpr int NUM_LCELL_CODES = 11;
// Slots of the fixed-slot connection entries (logic cell, register, I/O cell).
constexpr size_t LCELL_SLOTS = 11;
// An entry for an atom type in connection_slot_count must hold exactly this many words, for
// example 9 for a register; reproduce_add_remove_connection refuses any other length before it
// looks at a slot.
constexpr size_t FF_SLOTS = 9;
constexpr size_t IO_SLOTS = 16;

// These words share the connection list of a stored node with the source names. They give the role
// of a port instead of what drives it, so a source with one of these names would be read as a
// role.
const char* const LATCH_WORDS[] = {"CLEAR", "PRESET", "ENABLE0", "ENABLE1", "FEEDBACK"};

bool is_latch_word(const std::string& word) {
    for (const char* w : LATCH_WORDS)
        if (word == w) return true;
    return false;
}

// A null name gives an empty string, so the callers can compare names without testing for a name
// first.
std::string short_name(const HDB_INSTANCE_NAME* name) { return name ? name->get_short_hpath() : std::string(); }
std::string short_name(const CDB_ATOM_OTERM* oterm) {
    return oterm ? short_name(oterm->get_instance_name()) : std::string();
}

// A null name gets id 0, so anything stored under it would share one key. The callers that write
// to the tables therefore test the name first or use one already known to exist.
unsigned name_id(const HDB_INSTANCE_NAME* name) { return name ? name->get_id() : 0u; }

// The size test comes first because the start offset is unsigned: a text shorter than the tail
// would wrap it to a huge value.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The slot count of a fixed-slot connection entry for the node's atom type;
// 0 for atom types without a port-code table.
size_t connection_slot_count(const CDB_ATOM_NODE* node) {
    // A result of 0 switches the length check in reproduce_add_remove_connection off, so a type
    // added here also becomes subject to it.
    switch (node->get_atom_type()) {
        case CDB_ATOM_BLV_LCELL_COMB_ENUM:
        case CDB_ATOM_DORREL_LCELL_COMB_ENUM:
        case CDB_ATOM_DORREL_LCELL_HSADDER_ENUM: return LCELL_SLOTS;
        case CDB_ATOM_BLV_LCELL_FF_ENUM:
        case CDB_ATOM_DORREL_LCELL_FF_ENUM: return FF_SLOTS;
        case CDB_ATOM_BLV_IO_ENUM:
        case CDB_ATOM_DORREL_IO_ENUM: return IO_SLOTS;
        default: return 0;
    }
}

// Whether any output term of the node has fanout.
bool has_any_fanout(const CDB_ATOM_NODE* node) {
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms())
        if (oterm && oterm->has_fanout()) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

void RUVE_LOG_DZL::build_name_id_to_oterm_map() {
    // Both tables are emptied before the netlist is looked up, so a call without an API or a
    // netlist leaves them empty and not filled with pointers from an earlier netlist.
    m_name_id_to_node_map.clear();
    m_name_id_to_oterm_map.clear();
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist) return;
    const bool old_format = is_old_format(m_revision);
    for (CDB_ATOM_NODE* node : *netlist) {
        const bool hsadder = node->is_lcell_hsadder();
        CDB_ATOM_OTERM* primary = node->get_primary_output_term();
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm || oterm->get_port_type() == DB_OUTPUT_PORT_TYPE(6)) continue;
            // An output without fanout is normally left out, but the primary output stays so that
            // an unused cell can still be found by name. Adder outputs are kept with or without
            // fanout.
            if (!oterm->has_fanout() && !hsadder && oterm != primary) continue;
            HDB_INSTANCE_NAME* key = oterm->get_instance_name();
            if (hsadder && !old_format && oterm->is_used_as(DB_COUT1)) {
                // The second carry output of an adder is known to the belvick
                // log under the name without its "_cout1" ending.
                const std::string path = short_name(oterm);
                // The longer ending is tested for the cut because "~_cout1" also ends with
                // "_cout1". "u|add~_cout1" loses 7 characters and "u|add_cout1" loses 6, and both
                // give the key "u|add".
                if (path.size() > 5 && ends_with(path, "_cout1")) {
                    const size_t cut = ends_with(path, "~_cout1") ? 7 : 6;
                    key = create_instance_name(path.substr(0, path.size() - cut));
                }
            }
            // When two outputs have the same key, the one met later in netlist order replaces the
            // earlier one.
            if (key) m_name_id_to_oterm_map[name_id(key)] = oterm;
        }
        if (node->get_instance_name()) m_name_id_to_node_map[name_id(node->get_instance_name())] = node;
    }
}

// ---------------------------------------------------------------------------
// Stored node information
// ---------------------------------------------------------------------------

void RUVE_LOG_DZL::set_oterm_map_entry(unsigned id, CDB_ATOM_OTERM* oterm, STORE_UNDO* undo) {
    // The old value is copied out before the table is written. The separate flag tells an id that
    // was absent from one that was present with a null value, because undoing the first must erase
    // the key and undoing the second must write the null back.
    CDB_ATOM_OTERM* const* before = m_name_id_to_oterm_map.lookup(id);
    undo->m_oterm_map.push_back({id, {before ? *before : nullptr, before != nullptr}});
    m_name_id_to_oterm_map[id] = oterm;
}

void RUVE_LOG_DZL::erase_oterm_map_entry(unsigned id, STORE_UNDO* undo) {
    CDB_ATOM_OTERM* const* before = m_name_id_to_oterm_map.lookup(id);
    // An absent id changes nothing and so leaves no undo record; an undo that replayed one would
    // have to tell it from a real removal.
    if (!before) return;
    undo->m_oterm_map.push_back({id, {*before, true}});
    m_name_id_to_oterm_map.erase(id);
}

void RUVE_LOG_DZL::set_hs_adder_id(int id, bool present, STORE_UNDO* undo) {
    // A record is made only when membership really changes, so the undo can simply put back the
    // recorded state. Setting the same id twice leaves one record, that of the first call.
    const bool before = m_hs_adder_node_ids.count(id) != 0;
    if (before == present) return;
    undo->m_hs_adder_ids.push_back({id, before});
    if (present)
        m_hs_adder_node_ids.insert(id);
    else
        m_hs_adder_node_ids.erase(id);
}

// The netlist goes back first, then the tables, and the new cell is released last, because its
// outputs are still needed to hand back their fanouts. With empty lists, as in the checks before
// the take-over, this only releases the cell and resets the counters.
void RUVE_LOG_DZL::undo_store_node_info(STORE_UNDO* undo, CDB_ATOM_NODE* new_cell) {
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api ? m_fsyn_api->get_fsyn_cdb_interface() : nullptr;
    for (auto t = undo->m_takeovers.rbegin(); t != undo->m_takeovers.rend(); ++t) {
        // Two take-overs from one cell may each have renamed it. If it went from A to B to C, the
        // records hold A and then B, so walking backward sets B and then A; walking forward would
        // leave it named B.
        if (t->m_old_node) t->m_old_node->set_instance_name(t->m_old_node_name);
        if (t->m_renamed && cdb) cdb->fsyn_set_instance_name(t->m_old, t->m_old_oterm_name);
        move_boundary_port_id(t->m_new, t->m_old);
        m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(t->m_old, t->m_new, false);
    }
    // One id can have several records. If its entry went from X to erased to Y, the records are X
    // present and then absent, and going backward erases the key and then restores X.
    for (auto e = undo->m_oterm_map.rbegin(); e != undo->m_oterm_map.rend(); ++e) {
        if (e->second.second)
            m_name_id_to_oterm_map[e->first] = e->second.first;
        else
            m_name_id_to_oterm_map.erase(e->first);
    }
    for (auto h = undo->m_hs_adder_ids.rbegin(); h != undo->m_hs_adder_ids.rend(); ++h) {
        if (h->second)
            m_hs_adder_node_ids.insert(h->first);
        else
            m_hs_adder_node_ids.erase(h->first);
    }
    if (new_cell) new_cell->release();
    // The counters go back only after the cell is released, so that a later object can't be given
    // an id that is still in use.
    cdb_restore_id_counter(CDB_ID_KIND::ATOM, undo->m_next_atom_id);
    cdb_restore_id_counter(CDB_ID_KIND::OTERM, undo->m_next_oterm_id);
    cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, undo->m_next_new_oterm_id);
}

// On success with a name, the partition pointer aims at the caller's own id variable, which must
// therefore live until insert_atom has used it. An empty name succeeds with a null pointer and
// leaves the id as it was.
bool RUVE_LOG_DZL::resolve_partition(const std::string& part_name, int* id, int** partition) {
    *partition = nullptr;
    if (part_name.empty()) return true;
    auto it = m_part_name_to_part_id_map.find(part_name);
    if (it == m_part_name_to_part_id_map.end()) {
        RUVE_INTERNAL_ERROR(
            "m_part_name_to_part_id_map.find(log_entry->m_part_name) != m_part_name_to_part_id_map.end()");
        return false;
    }
    *id = it->second;
    *partition = id;
    return true;
}

CDB_ATOM_NODE* RUVE_LOG_DZL::find_fallback_reference_node(int below_id) {
    // The search starts one below the given id, so a caller that passes the id of its new cell
    // can't get that cell back. With 40 it tries 39, 38 and so on to 0, passing over ids without
    // an atom and atoms of other types.
    for (int id = below_id - 1; id >= 0; --id) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
        if (node && node->is_lcell_comb()) return node;
    }
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    if (netlist)
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->is_lcell_comb()) return node;
    return nullptr;
}

void RUVE_LOG_DZL::remove_replaced_nodes(std::vector<CDB_ATOM_NODE*>* removal) {
    // The removal set in insertion order; a node leaves it when handled and
    // may join it again as the source of a later dead node.
    std::set<CDB_ATOM_NODE*> members(removal->begin(), removal->end());
    // The list grows while it is walked, so it is read by index; an iterator would be invalidated
    // by push_back.
    size_t next = 0;
    while (next < removal->size()) {
        CDB_ATOM_NODE* node = (*removal)[next++];
        // Leaving the set here lets a cell be queued again. A source handled while another cell
        // still used it is kept that time, and if that other cell dies later, the source joins the
        // list once more and is judged afresh.
        members.erase(node);
        if (!node) {
            RUVE_INTERNAL_ERROR("node_to_be_deleted");
            continue;
        }
        // Fanout is tested when the node's turn comes, not when it is queued, so the effect of the
        // deletions made before it is counted. A replaced cell with another output still in use
        // survives here.
        const bool dead = node->get_num_output_terms() == 0 || !has_any_fanout(node);
        if (!dead) continue;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
            CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
            if (!source || source == node || !source->is_lcell_comb()) continue;
            // Cells made by the replay are passed over even when they have no fanout yet, since a
            // later log entry may still connect to them.
            if (is_new_node_id(source->get_id())) continue;
            if (m_fsyn_api->is_atom_dont_touch(source->get_id(), 9)) continue;
            // The sources are queued before the node is deleted, because its input terms are the
            // way to reach them. The set keeps a node from waiting in the list twice, which would
            // hand an already deleted node to a later round.
            if (members.insert(source).second) removal->push_back(source);
        }
        delete_node(node);
    }
    removal->clear();
}

bool RUVE_LOG_DZL::reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) {
    if (!RUVE_CHECK(entry) || !RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_net_util)) return false;
    if (entry->m_is_gnd_or_vcc) return reproduce_store_node_info_for_gnd_or_vcc_node(entry);

    // A missing node is no error here, because the logged cell need not exist in the dorrel
    // netlist; the outputs below are what must resolve.
    CDB_ATOM_NODE* logged = get_node_from_string(entry->m_node_name);
    if (logged && is_virtual_io(logged)) {
        RUVE_INTERNAL_ERROR("reproduce_store_node_info() should never occur for VIOs!");
        return false;
    }
    RUVE_DEBUG.msg(100, "Reproducing store node info %s (log entry id %d)", entry->m_node_name.c_str(),
                   entry->m_log_id);
    if (entry->m_store_type != NORMAL_NODE && entry->m_store_type != LATCH_NODE)
        RUVE_INTERNAL_ERROR("node_type == NORMAL_NODE || node_type == LATCH_NODE");

    // ---- Everything that can be checked before an edit. ----
    // The lists: one word per port code, one name per output, codes within
    // the table of 11.
    const std::vector<int>& codes = entry->m_input_port_type;
    // The codes and the connection words are parallel lists read with one index, here and again
    // for the latch roles, so unequal lengths would read past the end of one of them.
    if (codes.size() != entry->m_connection_array.size()) {
        RUVE_DEBUG.msg(1, "Store node info %s has %d port codes for %d connections", entry->m_node_name.c_str(),
                       int(codes.size()), int(entry->m_connection_array.size()));
        RUVE_INTERNAL_ERROR("log_entry->m_input_port_type.size() == log_entry->m_connection_array.size()");
        return false;
    }
    if (entry->m_output_port_type.size() != entry->m_output_port_name.size()) {
        RUVE_INTERNAL_ERROR("log_entry->m_output_port_type.size() == log_entry->m_output_port_name.size()");
        return false;
    }
    // The codes index tables of 11 entries further down without another check, so one value out of
    // range must stop the entry here.
    for (int code : codes) {
        if (code < 0 || code >= NUM_LCELL_CODES) {
            RUVE_DEBUG.msg(1, "Store node info %s has the port code %d outside 0 to 10",
                           entry->m_node_name.c_str(), code);
            RUVE_INTERNAL_ERROR("port_code >= 0 && port_code <= 10");
            return false;
        }
    }
    // Source names by port code; the latch role words follow the inputs.
    std::vector<std::string> source_names(NUM_LCELL_CODES);
    // Without a role word this stays at the end of the list, and the role loop for latches then
    // runs zero times.
    size_t latch_start = codes.size();
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::string& word = entry->m_connection_array[i];
        // The first role word ends the inputs, and the codes after it name ports already listed.
        // For codes 0, 1, 2, 0, 2 with words a, b, c, FEEDBACK, ENABLE0, the names fill slots 0 to
        // 2 and the roles start at index 3: port 0 is the feedback and port 2 the enable.
        if (is_latch_word(word)) {
            latch_start = i;
            break;
        }
        source_names[size_t(codes[i])] = word;
    }
    // The outputs to take over: all must resolve, except fresh port-251 outputs.
    const size_t num_outputs = entry->m_output_port_type.size();
    std::vector<CDB_ATOM_OTERM*> olds(num_outputs, nullptr);
    std::vector<HDB_INSTANCE_NAME*> inames(num_outputs, nullptr);
    for (size_t k = 0; k < num_outputs; ++k) {
        const std::string& n = entry->m_output_port_name[k];
        inames[k] = get_instance_name_from_string(n);
        olds[k] = get_oterm_from_string(n);
        // A missing share output is accepted because it can be built with no fanout to take over;
        // any other missing output refuses the entry while nothing has been edited.
        if (!olds[k] && entry->m_output_port_type[k] != DB_SHARE_OUT) {
            RUVE_DEBUG.msg(1, "Unable to find the oterm %s", n.c_str());
            return refuse("its output " + n + " is not in the netlist");
        }
    }
    // The names of the new outputs: the logged name, or a "_LOG" form of it
    // when the output found under it carries another name (a carry output
    // keeps the logged name).
    std::vector<HDB_INSTANCE_NAME*> new_names(num_outputs, nullptr);
    for (size_t k = 0; k < num_outputs; ++k) {
        CDB_ATOM_OTERM* old = olds[k];
        HDB_INSTANCE_NAME* iname = inames[k];
        if (!old || !iname)
            new_names[k] = create_instance_name(entry->m_output_port_name[k]);
        else if (old->get_instance_name() == iname || entry->m_output_port_type[k] == DB_CARRY_OUT)
            new_names[k] = iname;
        else
            new_names[k] = log_form_name(iname);
        if (!new_names[k]) {
            RUVE_INTERNAL_ERROR("oterm_name");
            return false;
        }
    }
    // The partition pointer may aim at this variable, so it must stay in scope until insert_atom
    // is called near the end.
    int partition_id = -1;
    int* partition = nullptr;
    if (!resolve_partition(entry->m_part_name, &partition_id, &partition)) return false;
    HDB_INSTANCE_NAME* cell_name = create_instance_name(entry->m_node_name);
    if (!cell_name) {
        RUVE_INTERNAL_ERROR("cell_name");
        return false;
    }
    // The new cell, not yet anywhere but here: its outputs must all exist,
    // a fixed output at most once.
    STORE_UNDO undo;
    // The counters are saved before the cell is made. Saved later, they would already include its
    // id, and a refused entry would shift the ids of all objects created after it.
    undo.m_next_atom_id = CDB_ATOM_NODE::s_next_id;
    undo.m_next_oterm_id = CDB_ATOM_OTERM::s_next_id;
    undo.m_next_new_oterm_id = CDB_ATOM_OTERM::s_next_new_id;
    CDB_ATOM_NODE* cell = create_new_comb_node(cell_name);
    if (!RUVE_CHECK(cell)) return false;
    {
        std::set<int> fixed_ports;
        for (size_t k = 0; k < num_outputs; ++k) {
            const DB_OUTPUT_PORT_TYPE t = DB_OUTPUT_PORT_TYPE(entry->m_output_port_type[k]);
            // The range test must come first, since the value is taken straight from the log and
            // is then passed to the cell as a port type.
            const bool known = t >= 0 && t < DB_MAX_OUTPUT_PORT_TYPE && cell->has_output_port(t);
            const bool fixed = known && cell->implements(t) < cell->get_num_fixed_output_slots();
            // An output in a fixed slot can be made once per cell, so a second entry of the same
            // type is refused here. Finding this out during the take-over would be too late, as
            // fanouts would already have moved.
            if (!known || (fixed && !fixed_ports.insert(t).second) || (olds[k] && olds[k]->get_my_node() == cell)) {
                RUVE_DEBUG.msg(1, "Unable to create the oterm %s (output port type %d)",
                               entry->m_output_port_name[k].c_str(), int(t));
                undo_store_node_info(&undo, cell);
                return false;
            }
        }
    }
    // Two logged names may lead to one output term; it is taken over once.
    for (size_t k = 0; k < num_outputs; ++k)
        for (size_t j = 0; j < k; ++j)
            if (olds[k] && olds[k] == olds[j]) {
                RUVE_DEBUG.msg(1, "Unable to take over the oterm %s twice", entry->m_output_port_name[k].c_str());
                undo_store_node_info(&undo, cell);
                return false;
            }

    // ---- Outputs: take over the fanouts of the logged names. ----
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    // Two lists hold the same cells because they are used up differently: this one guides the
    // source search, while the removal list grows and is emptied by remove_replaced_nodes.
    std::vector<CDB_ATOM_NODE*> replaced;
    std::vector<CDB_ATOM_NODE*> removal;
    // The last replaced cell wins as the neighbour for the insertion and for the location. It
    // stays null when no logged output was found in the netlist.
    CDB_ATOM_NODE* reference = nullptr;
    CDB_ATOM_NODE* replaced_hs_adder = nullptr;
    for (size_t k = 0; k < num_outputs; ++k) {
        const DB_OUTPUT_PORT_TYPE t = DB_OUTPUT_PORT_TYPE(entry->m_output_port_type[k]);
        CDB_ATOM_OTERM* old = olds[k];
        HDB_INSTANCE_NAME* iname = inames[k];
        HDB_INSTANCE_NAME* new_name = new_names[k];
        CDB_ATOM_OTERM* fresh = cdb->fsyn_create_new_oterm(nullptr, nullptr, cell, t, new_name);
        if (!RUVE_CHECK(fresh)) continue;  // ruled out above
        // A fresh share output has nothing to hand back, so it gets no take-over record; its table
        // entry is undone through the table records.
        if (!old) {
            // A fresh share output.
            set_oterm_map_entry(name_id(new_name), fresh, &undo);
            continue;
        }
        CDB_ATOM_NODE* old_node = old->get_my_node();
        // The names are recorded before any edit of this round, because both the output and its
        // cell may be renamed below and the undo needs the names from before.
        TAKEOVER takeover{old, fresh, old->get_instance_name(), false, old_node,
                          old_node ? old_node->get_instance_name() : nullptr};
        m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(fresh, old, false);
        move_boundary_port_id(old, fresh);
        // The old output must no longer be found by its name, since it has just lost its fanouts.
        // When it carried a name other than the logged one, the next step points that name at the
        // new output, so later entries that use it still resolve.
        erase_oterm_map_entry(name_id(old->get_instance_name()), &undo);
        if (old->get_instance_name() != iname) set_oterm_map_entry(name_id(old->get_instance_name()), fresh, &undo);
        if (old_node && old_node->is_lcell_hsadder()) {
            // An adder with another output in use stays in the netlist, and its emptied output
            // would then share a name with the new one. An output "sum" becomes
            // "sum_USELESS_OTERM", which also keeps the source search below from matching it by
            // its old name.
            HDB_INSTANCE_NAME* useless = m_net_util->create_instance_name(short_name(old) + "_USELESS_OTERM");
            if (useless) {
                cdb->fsyn_set_instance_name(old, useless);
                takeover.m_renamed = true;
            }
        }
        set_oterm_map_entry(name_id(new_name), fresh, &undo);
        if (old_node) {
            reference = old_node;
            // Each cell may enter the lists once, even when several of its outputs are taken over;
            // remove_replaced_nodes would otherwise come to a cell it has already deleted.
            if (std::find(replaced.begin(), replaced.end(), old_node) == replaced.end()) {
                replaced.push_back(old_node);
                removal.push_back(old_node);
            }
            // A cell that keeps an output in use takes the name of the first such output, because
            // the rebuilt cell now stands for the output just taken. When no other output has
            // fanout the name stays, as the cell is about to be removed.
            for (CDB_ATOM_OTERM* other : old_node->get_output_terms()) {
                if (!other || other == old || !other->has_fanout()) continue;
                if (cdb->is_logging())
                    RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
                old_node->set_instance_name(other->get_instance_name());
                break;
            }
            if (old_node->is_lcell_hsadder()) {
                set_hs_adder_id(cell->get_id(), true, &undo);
                replaced_hs_adder = old_node;
            }
            // Membership in the adder set moves from the old cell to the new one, so a cell
            // rebuilt from an already marked cell is marked as well.
            if (m_hs_adder_node_ids.count(old_node->get_id())) {
                set_hs_adder_id(old_node->get_id(), false, &undo);
                set_hs_adder_id(cell->get_id(), true, &undo);
            }
        }
        // The record is stored last, when its rename flag is final; stored earlier, the copy would
        // miss the rename and the undo would leave the output with the "_USELESS_OTERM" name.
        undo.m_takeovers.push_back(takeover);
    }

    // ---- Sources: the replaced cells' fanin cones, then the tables. ----
    std::vector<CDB_ATOM_OTERM*> source_table(NUM_LCELL_CODES, nullptr);
    // The replaced cells must still have their inputs at this point, which is one reason their
    // removal waits until the end. A false result ends the walk over the remaining cells.
    for (CDB_ATOM_NODE* node : replaced)
        if (!recursive_iterm_search(node, &source_names, &source_table, 0)) break;
    const bool old_format = is_old_format(m_revision);
    // "~GND" means ground only in logs of the old format; in a newer log it is looked up like any
    // other source name.
    const auto is_keyword = [old_format](const std::string& s) {
        return s == "VCC" || s == "GND" || s == "DISCONNECT" || (old_format && s == "~GND");
    };
    const bool has_g_or_d8 = !source_names[8].empty() || !source_names[6].empty();
    std::vector<CDB_ATOM_OTERM*> sources(NUM_LCELL_CODES, nullptr);
    for (int c = 0; c < NUM_LCELL_CODES; ++c) {
        const std::string& s = source_names[size_t(c)];
        if (s.empty() || is_keyword(s)) continue;
        // A source found by walking the fanin cones is preferred to one found by name, so the name
        // tables serve only the slots that the walk left open.
        if (source_table[size_t(c)]) {
            sources[size_t(c)] = source_table[size_t(c)];
            continue;
        }
        CDB_ATOM_OTERM* src = nullptr;
        if (replaced_hs_adder) {
            CDB_ATOM_OTERM* match = nullptr;
            for (CDB_ATOM_OTERM* oterm : replaced_hs_adder->get_output_terms())
                if (oterm && short_name(oterm) == s) {
                    match = oterm;
                    break;
                }
            // For a replaced adder, its own output of that name is used while it still has fanout.
            // Otherwise the tables decide, and they may already lead to the output that took its
            // place.
            src = match && match->has_fanout() ? match : get_oterm_from_string(s);
        } else {
            src = get_oterm_from_string(s);
            if (src && src->get_my_node() && !is_new_node_id(src->get_my_node()->get_id()) && c != 8 &&
                !has_g_or_d8)
                RUVE_DEBUG.msg(100, "Warning:  the iterm %s could not be found through a traversal", s.c_str());
        }
        if (!src) {
            RUVE_DEBUG.msg(100, "Warning:  the iterm %s could not be found through a traversal", s.c_str());
            RUVE_DEBUG.msg(100, "Unable to find the iterm source %s", s.c_str());
            // The fanouts have moved by now, so the refusal must first give them back; returning
            // without the undo would leave them on a cell that is never inserted.
            undo_store_node_info(&undo, cell);
            return refuse("the source " + s + " of its input is not in the netlist");
        }
        sources[size_t(c)] = src;
    }
    // This happens when no logged output had a cell behind it, for example when all of them are
    // fresh share outputs. The new cell's id is the limit, so the search can't return the new cell
    // itself.
    if (!reference) reference = find_fallback_reference_node(cell->get_id());
    if (!reference) {
        RUVE_DEBUG.msg(1, "No logic cell to insert %s next to", entry->m_node_name.c_str());
        RUVE_INTERNAL_ERROR("ref_node");
        undo_store_node_info(&undo, cell);
        return false;
    }

    // ---- Every name resolved: build the cell. ----
    m_name_id_to_node_map[name_id(cell_name)] = cell;
    for (int c = 0; c < NUM_LCELL_CODES; ++c) {
        const std::string& s = source_names[size_t(c)];
        // An empty slot gets no input term at all, while "DISCONNECT" gets a term that stays open.
        // That difference shows later, when a connection entry edits the slot and looks for its
        // term.
        if (s.empty()) continue;
        const DB_INPUT_PORT_TYPE port = map_integer_to_input_port_type(c, cell->get_atom_type());
        CDB_ATOM_ITERM* iterm = cdb->fsyn_create_new_iterm(nullptr, nullptr, cell, port, 0);
        if (!RUVE_CHECK(iterm)) continue;
        if (s == "DISCONNECT") continue;
        if (s == "VCC")
            cdb->fsyn_set_vcc(iterm);
        else if (s == "GND" || (old_format && s == "~GND"))
            cdb->fsyn_set_gnd(iterm);
        else if (sources[size_t(c)])
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(sources[size_t(c)], iterm);
    }
    m_fsyn_api->insert_atom(cell, reference, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, partition);
    // The new cell takes the x and y of its reference, and the other fields keep their defaults.
    // This must come before remove_replaced_nodes, which may delete the reference; a reference
    // without a location leaves the new cell without one too.
    if (RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map()) {
        RUVE_LOC at;
        if (chip_map->get_node_location(reference->get_id(), &at)) {
            RUVE_LOC location;
            location.x_loc = at.x_loc;
            location.y_loc = at.y_loc;
            chip_map->set_node_location(cell->get_id(), location);
        }
    }
    // The mask is converted after the input terms are built, because the arithmetic and extended
    // modes are asked of the finished cell. A cell that replaces an adder is converted as
    // arithmetic whatever its own mode says.
    CDB_LUTMASK mask(6, entry->m_lutmask);
    convert_belvick_lutmask_to_dorrel_lutmask(mask, m_net_util->is_in_arithmetic_mode(cell) || replaced_hs_adder,
                                              m_net_util->is_in_extended_mode(cell));
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, mask, false);

    if (entry->m_store_type == LATCH_NODE) {
        CDB_ATOM_LATCH_INFO latch;
        for (size_t j = latch_start; j < codes.size(); ++j) {
            const DB_INPUT_PORT_TYPE port = map_integer_to_input_port_type(codes[j], cell->get_atom_type());
            CDB_ATOM_ITERM* iterm = cell->get_input_term_by_type(port, 0);
            // A role is dropped when its port has no term or is tied to a constant: with "CLEAR"
            // on a port tied to ground, the latch gets no clear port.
            if (!iterm || iterm->is_tied()) continue;
            const std::string& word = entry->m_connection_array[j];
            if (word == "CLEAR") {
                latch.set_clear_port(port);
            } else if (word == "PRESET") {
                latch.set_preset_port(port);
            } else if (word == "FEEDBACK") {
                latch.set_feedback_port(port);
            } else if (word == "ENABLE0") {
                latch.set_enable_port(port);
                latch.set_enable_mode(CDB_LATCH_ENABLE_MODE_NORMAL);
            } else if (word == "ENABLE1") {
                latch.set_enable_port(port);
                latch.set_enable_mode(CDB_LATCH_ENABLE_MODE_INVERTED);
            }
        }
        latch.set_output_port(DB_COMB_OUT);
        cut_set_atom_latch_info(cell, &latch);
        RUVE_NETLIST_SWEEPER_DZL sweeper(m_fsyn_api, cdb, m_fsyn_api->get_atom_netlist(), m_net_util, 6);
        // The constants are folded into the mask only after the mask and the latch data are set,
        // since the sweeper works on the cell as it stands.
        sweeper.collapse_all_constants_to_lutmask(cell);
    }

    // Removal comes last because the new cell must already be connected to its sources. Before
    // that, a fanin cell used by nothing but the replaced cell would look dead and be deleted,
    // although the new cell needs it.
    remove_replaced_nodes(&removal);
    return true;
}

bool RUVE_LOG_DZL::reproduce_store_node_info_for_gnd_or_vcc_node(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* entry) {
    if (!RUVE_CHECK(entry) || !RUVE_CHECK(m_fsyn_api)) return false;
    if (entry->m_output_port_type.size() != 1)
        RUVE_INTERNAL_ERROR("log_entry->m_output_port_type.size() == 1");
    if (entry->m_output_port_name.empty()) {
        RUVE_INTERNAL_ERROR("!log_entry->m_output_port_name.empty()");
        return false;
    }
    const std::string& n = entry->m_output_port_name.front();
    // When the netlist already has this output, nothing is built; the logged cell name just
    // becomes another way to find the existing node.
    if (CDB_ATOM_OTERM* existing = get_oterm_from_string(n)) {
        HDB_INSTANCE_NAME* node_name = create_instance_name(entry->m_node_name);
        if (!node_name) {
            RUVE_INTERNAL_ERROR("node_name");
            return false;
        }
        m_name_id_to_node_map[name_id(node_name)] = existing->get_my_node();
        return true;
    }
    CDB_ATOM_NODE* reference = find_src_node_for_root_hierarchy();
    if (!reference) {
        RUVE_DEBUG.msg(1, "No logic cell in the root hierarchy to build the constant cell %s next to",
                       entry->m_node_name.c_str());
        RUVE_INTERNAL_ERROR("src_node");
        return false;
    }
    int partition_id = -1;
    int* partition = nullptr;
    // The partition is resolved before any cell is made, so a refusal here needs no undo. The id
    // variable must outlive the insert_atom call that receives the pointer.
    if (!resolve_partition(entry->m_part_name, &partition_id, &partition)) return false;
    HDB_INSTANCE_NAME* name = create_instance_name(n);
    if (!name) {
        RUVE_INTERNAL_ERROR("name");
        return false;
    }
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    CDB_ATOM_NODE* cell = nullptr;
    CDB_ATOM_OTERM* out = nullptr;
    // Unlike the masks of ordinary stored cells, this one is used as logged, without conversion.
    // The LUT needs its output made here, while the ground cell comes with one that is only
    // fetched.
    if (entry->m_lutmask != 0) {
        cell = create_new_comb_node(name);
        if (!RUVE_CHECK(cell)) return false;
        out = cdb->fsyn_create_new_oterm(nullptr, nullptr, cell, DB_COMB_OUT, name);
        cdb->fsyn_set_lutmask(cell, CDB_LUTMASK(6, entry->m_lutmask), false);
    } else {
        cell = CUT_LCELL_UTIL::create_gnd_lcell_atom(nullptr, CDB_FAMILY_DORREL, name, reference->get_hierarchy());
        if (!RUVE_CHECK(cell)) return false;
        out = cell->get_output_term_by_type(DB_COMB_OUT);
    }
    if (out) m_name_id_to_oterm_map[name_id(name)] = out;
    // Both the cell and its output are filed under the output's name here, whereas the branch for
    // an existing output files the node under the logged cell name.
    m_name_id_to_node_map[name_id(name)] = cell;
    m_fsyn_api->insert_atom(cell, reference, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, partition);
    return true;
}

// ---------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------

bool RUVE_LOG_DZL::reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION* entry) {
    if (!RUVE_CHECK(entry) || !RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_net_util)) return false;
    // The cast gives null for a plain connection entry. The RAM route below tests for that,
    // because it can't work from the fixed-slot form.
    auto* ram_entry = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(entry);
    if (m_hs_adder_names.count(entry->m_node_name)) return reproduce_add_remove_connection_for_hs_adder(ram_entry);
    CDB_ATOM_NODE* node = get_node_from_string(entry->m_node_name);
    RUVE_DEBUG.msg(100, "Reproducing add/remove connection %s", entry->m_node_name.c_str());
    // A missing node is a warning and counts as success, so the replay goes on; a missing source
    // name further down refuses the entry instead.
    if (!node) {
        RUVE_DEBUG.msg(100, "Warning: Can't find the node in add remove connection.  Could be boundary ports");
        return true;
    }
    if (!node->is_lcell_comb() && !node->is_ff() && !node->is_io()) {
        if (!ram_entry) {
            RUVE_INTERNAL_ERROR("log_entry->m_type == LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM");
            return false;
        }
        return reproduce_add_remove_connection_for_ram(ram_entry, node);
    }
    if (node->is_ff()) {
        CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
        // A connected term that has no source and isn't inverted is a constant high. A register
        // whose synchronous load is held high that way is refused before any slot is examined.
        if (sload && sload->is_connected() && !sload->get_source() && !sload->is_inverted()) {
            RUVE_DEBUG.msg(100, "Register %s has a VCC sload", entry->m_node_name.c_str());
            return false;
        }
    }
    const std::vector<std::string>& words = entry->m_connection_array;
    // The slot number alone decides the port, so a list of the wrong length would shift the
    // connections to other pins. A register needs 9 words and a logic cell 11; types without a
    // table skip the check.
    const size_t expected = connection_slot_count(node);
    if (expected && words.size() != expected) {
        RUVE_DEBUG.msg(1, "Add/remove connection %s has %d slots, its node takes %d", entry->m_node_name.c_str(),
                       int(words.size()), int(expected));
        RUVE_INTERNAL_ERROR("log_entry->m_connection_array.size() == number of input slots");
        return false;
    }

    // Resolve every slot before the first edit.
    struct SLOT {
        // Null when the node has no term for the port. The edit loop decides per word whether that
        // matters.
        CDB_ATOM_ITERM* iterm;
        // Null for "DISCONNECT" and the constants, which need no driver.
        CDB_ATOM_OTERM* source;
    };
    const bool latch = m_net_util->is_latch(node);
    const bool vio = is_virtual_io(node);
    const bool old_format = is_old_format(m_revision);
    std::vector<SLOT> slots(words.size(), SLOT{nullptr, nullptr});
    // Activity is kept apart from the slot data because a slot with both pointers null can still
    // be active, as with "DISCONNECT" on a port that has no term.
    std::vector<bool> active(words.size(), false);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "UNCHANGED") continue;
        DB_INPUT_PORT_TYPE port;
        if (latch) {
            port = map_integer_to_input_port_type_for_latches(int(i), node);
            // Latch ports depend on the node and not just on the slot number, and this value means
            // that the data input can't be told apart, so the entry is refused instead of guessing
            // a pin.
            if (port == DB_MAX_INPUT_PORT_TYPE) {
                RUVE_DEBUG.msg(100, "Found two possible data inputs on a latch");
                return false;
            }
        } else {
            port = map_integer_to_input_port_type(int(i), node->get_atom_type());
            if (port == DB_MAX_INPUT_PORT_TYPE) {
                RUVE_DEBUG.msg(1, "Add/remove connection %s: slot %d has no input port", entry->m_node_name.c_str(),
                               int(i));
                return false;
            }
        }
        // For a virtual I/O the pad input is used whatever the slot number is, though the port
        // mapping above must still succeed for the slot.
        CDB_ATOM_ITERM* iterm = vio ? node->get_input_term_by_type(CUT_VIRTUAL_IO_UTIL::get_pad_iport_for_vio(node), 0)
                                    : node->get_input_term_by_type(port, 0);
        // Inputs that carry a boundary port id are left as they are. The test comes before the
        // name lookup, so a source that doesn't resolve on such an input doesn't refuse the entry.
        if (iterm && m_fsyn_api->get_boundary_port_id(iterm) != -1) continue;
        SLOT slot{iterm, nullptr};
        if (w != "DISCONNECT" && w != "VCC" && w != "GND" && !(old_format && w == "~GND")) {
            slot.source = get_oterm_from_string(w);
            if (!slot.source) {
                RUVE_DEBUG.msg(1, "Add/remove connection could not find the oterm %s", w.c_str());
                return refuse("its source " + w + " is not in the netlist");
            }
        }
        slots[i] = slot;
        active[i] = true;
    }

    // From here on the entry can't be refused: every name is resolved, and a slot that can't be
    // edited is skipped on its own.
    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    const bool comb = node->is_lcell_comb();
    for (size_t i = 0; i < words.size(); ++i) {
        if (!active[i]) continue;
        const std::string& w = words[i];
        CDB_ATOM_ITERM* iterm = slots[i].iterm;
        if (w == "DISCONNECT") {
            if (!iterm) continue;
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            // On a logic cell the inversion is cleared along with the connection, so that it
            // doesn't carry over to whatever is connected next. Registers and I/O cells keep
            // theirs.
            if (comb && iterm->is_inverted()) cdb->fsyn_clear_invert(iterm);
        } else if (w == "VCC" || w == "GND" || (old_format && w == "~GND")) {
            if (!iterm) {
                RUVE_INTERNAL_ERROR("iterm");
                continue;
            }
            // The old source is detached before the term is tied, so that it doesn't go on
            // counting this term among its fanouts.
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            if (w == "VCC")
                cdb->fsyn_set_vcc(iterm);
            else
                cdb->fsyn_set_gnd(iterm);
        } else {
            if (!iterm) continue;
            // Inversion on a tied input belongs to the constant and would flip the new signal, so
            // it is cleared. The test must precede the disconnect, which opens the term and so
            // ends the tied state; an input with a real source keeps its inversion.
            if (iterm->is_tied() && iterm->is_inverted()) cdb->fsyn_clear_invert(iterm);
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(slots[i].source, iterm);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Clock buffers
// ---------------------------------------------------------------------------

bool RUVE_LOG_DZL::reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF* entry) {
    if (!RUVE_CHECK(entry) || !RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_net_util)) return false;
    // An output already known by this name means the buffer exists or an earlier entry mapped it,
    // so repeating an entry changes nothing.
    if (get_oterm_from_string(entry->m_output_name)) return true;

    // An existing buffer of the same clock type and sources.
    const bool has_second = !entry->m_second_source.empty();
    bool matched = false;
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    if (netlist) {
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!node->is_clkbuf()) continue;
            if (int(CUT_CLKBUF_UTIL::get_clock_type(node)) != entry->m_clock_type) continue;
            CDB_ATOM_ITERM* in68 = node->get_input_term_by_type(DB_CLKBUF_IN, 0);
            if (!in68 || !in68->get_source() || short_name(in68->get_source()) != entry->m_clock_source) continue;
            CDB_ATOM_ITERM* in7 = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
            // The second source is compared when either the entry or the buffer has one; the check
            // is skipped only when neither does.
            if (has_second || RUVE_NET_UTIL::is_connected(in7)) {
                if (!in7 || !in7->is_connected() || !in7->get_source() ||
                    short_name(in7->get_source()) != entry->m_second_source)
                    continue;
            }
            CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_CLKBUF_OUT, 0);
            if (!out) continue;
            // The first match is taken even without such fanout, and later ones replace it only if
            // they have some. With fanouts of 0, 4 and 0 the second buffer is chosen, with 0 and 0
            // the first, and with 3 and 4 the second.
            if (matched && out->get_number_of_none_lumevane_fanout() == 0) continue;
            RUVE_DEBUG.msg(100, "Found that the PLII clock %s is really the MXII clock %d %s",
                           entry->m_output_name.c_str(), node->get_id(), short_name(out).c_str());
            HDB_INSTANCE_NAME* name = create_instance_name(entry->m_output_name);
            if (!name) {
                RUVE_INTERNAL_ERROR("name");
                return false;
            }
            // A match edits no cell: the logged name is simply pointed at the existing output, so
            // later entries that use the name reach it.
            m_name_id_to_oterm_map[name_id(name)] = out;
            matched = true;
        }
    }
    if (matched) return true;

    // A new buffer: its sources and name first.
    CDB_ATOM_OTERM* src = get_oterm_from_string(entry->m_clock_source);
    if (!src) {
        RUVE_DEBUG.msg(1, "Unable to find the oterm %s", entry->m_clock_source.c_str());
        return refuse("its clock source " + entry->m_clock_source + " is not in the netlist");
    }
    CDB_ATOM_OTERM* src7 = nullptr;
    if (has_second) {
        src7 = get_oterm_from_string(entry->m_second_source);
        if (!src7) {
            RUVE_DEBUG.msg(1, "Unable to find the oterm %s", entry->m_second_source.c_str());
            return refuse("its second source " + entry->m_second_source + " is not in the netlist");
        }
    }
    CDB_ATOM_NODE* reference = src->get_my_node();
    if (!reference) {
        RUVE_INTERNAL_ERROR("ref_node");
        return false;
    }
    HDB_INSTANCE_NAME* name = create_instance_name(entry->m_output_name);
    if (!name) {
        RUVE_INTERNAL_ERROR("name");
        return false;
    }
    CDB_ATOM_NODE* buffer = CUT_CLKBUF_UTIL::create_clkbuf_atom(
        nullptr, CDB_CLKBUF_CLOCK_TYPE_ENUM(entry->m_clock_type), CDB_FAMILY_DORREL);
    if (!RUVE_CHECK(buffer)) return false;

    RUVE_CDB_INTERFACE* cdb = m_fsyn_api->get_fsyn_cdb_interface();
    CDB_ATOM_OTERM* out = cdb->fsyn_create_new_oterm(nullptr, nullptr, buffer, DB_CLKBUF_OUT, name);
    CDB_ATOM_ITERM* in68 = cdb->fsyn_create_new_iterm(nullptr, nullptr, buffer, DB_CLKBUF_IN, 0);
    BPM_BOUNDARY_PORT_MANAGER* manager = m_fsyn_api->get_boundary_port_manager();
    // The boundary data of the source cell is brought up to date before the buffer becomes one of
    // its sinks, because it is carried over to the buffer's output further down.
    if (manager) manager->update_atom_boundary_info(reference);
    // Existing sinks move to the new buffer only when the clock comes from a logic cell or a
    // register. For any other source, such as an I/O cell, they stay where they are.
    const bool moves_sinks = reference->is_lcell_comb() || reference->is_ff();
    if (in68) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src, in68);
    if (src7)
        if (CDB_ATOM_ITERM* in7 = cdb->fsyn_create_new_iterm(nullptr, nullptr, buffer, DB_CLOCK_ENABLE, 0))
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src7, in7);
    RUVE_DEBUG.msg(100, "Creating the clkbuf %s (id %d)", entry->m_output_name.c_str(), buffer->get_id());
    // The setup call comes after the terms are made and connected, so it sees the buffer with its
    // inputs and output in place.
    buffer->setup();
    if (cdb->is_logging()) RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
    buffer->set_instance_name(name);

    const unsigned id = name_id(name);
    // The buffer isn't inserted here but queued with its source cell as reference. The tables
    // already lead to it, so later entries can connect to it before the insertion takes place.
    m_new_nodes_to_insert[id] = RUVE_LOG_NEW_NODE_TO_INSERT{buffer, reference, false};
    m_name_id_to_node_map[id] = buffer;
    if (out) m_name_id_to_oterm_map[id] = out;

    if (manager && out) {
        manager->update_oterm_boundary_info(src, out);
        const int bpid = manager->get_oterm_boundary_port_id(out);
        // An id of -1 means the output has no boundary port. Otherwise the attached ports are
        // entered in the boundary name tables, so that entries naming them find the new output.
        if (bpid != -1)
            for (int attached : manager->get_attached_boundary_port_ids(bpid)) {
                build_bp_name_to_bpid_map_recurse(attached);
                build_bp_name_to_oterm_map_recurse(attached, out);
            }
    }
    if (moves_sinks && out)
        for (CDB_ATOM_ITERM* sink : src->get_fanouts()) {
            // The buffer's own input is also a fanout of the source now. Moving it with the rest
            // would make the buffer drive itself and cut it off from the clock.
            if (sink->get_my_node() == buffer) continue;
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(sink, CDB_NET_ITERM::CONNECT_OPEN);
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(out, sink);
        }
    return true;
}

// ---------------------------------------------------------------------------
// Cells and the sweep
// ---------------------------------------------------------------------------

void RUVE_LOG_DZL::run_netlist_sweeper(bool) {
    if (!RUVE_CHECK(m_fsyn_api)) return;
    RUVE_NETLIST_SWEEPER_DZL sweeper(m_fsyn_api, m_fsyn_api->get_fsyn_cdb_interface(), m_fsyn_api->get_atom_netlist(),
                                     m_net_util, 6);
    // Stored cells and clock buffers aren't swept one by one during the replay, so cells that lost
    // their last fanout through connection entries go here.
    sweeper.remove_nodes();
}

CDB_ATOM_NODE* RUVE_LOG_DZL::create_new_comb_node(HDB_INSTANCE_NAME* name) {
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(nullptr, name);
}

CDB_ATOM_NODE* RUVE_LOG_DZL::create_new_ff_node(HDB_INSTANCE_NAME* name) {
    return RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_ff_node(nullptr, name);
}
