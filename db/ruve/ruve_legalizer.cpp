// The dorrel legalizer: applying the atom legalizer's change records, and
// the drivers that choose the atoms and the questions.
#include "db/ruve/ruve_legalizer.h"

#include <list>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

// Brings atoms of a netlist into legal form by asking an atom legalizer for lists of change
// records and carrying those records out on the netlist. The drivers sort atoms into plain cells,
// special cells (carry chain, arithmetic, extended, latch) and flip-flops; the cell paths fetch a
// list and pass it to fix_modified_nodes, while flip-flops only get their stored MX id corrected.
// Two members link the steps: m_new_nodes lets records name cells created earlier from the same
// list, and m_broken_carry_chain_node_ids queues chain cells that lost a neighbour until
// legalize_netlist drains it. Applying records can delete atoms, so the drivers carry ids across
// such steps and look the atom up again before touching it.
RUVE_LEGALIZER::RUVE_LEGALIZER(RUVE_API* fsyn_api)
    : m_fsyn_api(fsyn_api),
      m_net_util(nullptr),
      m_fsyn_cdb_interface(nullptr),
      m_num_lut_inputs(6),
      m_atom_legalizer(nullptr) {
    if (!m_fsyn_api) {
        RUVE_INTERNAL_ERROR("fsyn_api");
    } else {
        m_net_util = m_fsyn_api->m_fsyn_net_util;
        m_fsyn_cdb_interface = m_fsyn_api->m_fsyn_cdb_interface;
        m_atom_legalizer = m_fsyn_api->get_atom_legalizer();
    }
    // A missing helper is reported here but the object is still built with a null member, which is
    // why the methods below test these pointers again before using them.
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    if (!m_atom_legalizer) RUVE_INTERNAL_ERROR("m_atom_legalizer");
    RUVE_DEBUG.msg(100, "**************************");
    RUVE_DEBUG.msg(100, "* RUVE_LEGALIZER Created *");
    RUVE_DEBUG.msg(100, "**************************");
}

RUVE_LEGALIZER::~RUVE_LEGALIZER() {
    RUVE_DEBUG.msg(100, "****************************");
    RUVE_DEBUG.msg(100, "* RUVE_LEGALIZER Destroyed *");
    RUVE_DEBUG.msg(100, "****************************");
}

// ---------------------------------------------------------------------------
// Applying change records
// ---------------------------------------------------------------------------

void RUVE_LEGALIZER::fix_modified_nodes(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_LIST* modified_node_list,
                                        RUVE_LEGALIZER_NODE_SET* fixed_nodes,
                                        RUVE_LEGALIZER_DELETED_SET* deleted_nodes) {
    if (!original_node) RUVE_INTERNAL_ERROR("original_node");
    if (!modified_node_list) RUVE_INTERNAL_ERROR("modified_node_list");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!deleted_nodes) RUVE_INTERNAL_ERROR("deleted_nodes");
    // original_node is not part of this test because only the two record types that create atoms
    // need it, and create_node and build_high_speed_adder check it themselves.
    if (!modified_node_list || !fixed_nodes || !deleted_nodes) return;
    // Records are applied strictly in list order. An input may name its driver by the id of a cell
    // made by a NEW_NODE record, and set_iterm can resolve that id only once the creating record
    // has been handled, so the list must not be reordered.
    for (CUT_ATOM_MODIFIED_NODE_S* modified_node : *modified_node_list) {
        if (!modified_node) {
            RUVE_INTERNAL_ERROR("modified_node");
            continue;
        }
        switch (modified_node->type) {
        case CUT_ATOM_MOD_DO_NOTHING:
            RUVE_DEBUG.msg(100, "Type: DO_NOTHING");
            // Even an atom whose structure stays as it is gets its MX id recomputed. It does not
            // join fixed_nodes, so the drivers do not look at it again.
            fix_mx_id(modified_node);
            break;
        case CUT_ATOM_MOD_NEW_NODE:
            RUVE_DEBUG.msg(100, "Type: NEW_NODE");
            create_node(original_node, modified_node, fixed_nodes);
            break;
        case CUT_ATOM_MOD_REMOVE_NODE:
            RUVE_DEBUG.msg(100, "Type: REMOVE_NODE");
            // The atom leaves the node set while it still exists.
            if (modified_node->node) fixed_nodes->erase(modified_node->node);
            remove_node(modified_node, deleted_nodes);
            break;
        case CUT_ATOM_MOD_ITERMS:
            RUVE_DEBUG.msg(100, "Type: ITERMS");
            set_iterms(modified_node, fixed_nodes);
            break;
        case CUT_ATOM_MOD_LUTMASK:
            RUVE_DEBUG.msg(100, "Type: LUTMASK");
            use_m_fsyn_cdb_interface_fsyn_set_lutmask(modified_node, fixed_nodes);
            break;
        case CUT_ATOM_MOD_HSADDER:
            RUVE_DEBUG.msg(100, "Type: ALL");
            build_high_speed_adder(original_node, modified_node, fixed_nodes);
            break;
        case CUT_ATOM_MOD_ALL:
            RUVE_DEBUG.msg(100, "Type: ALL");
            fix_all(modified_node, fixed_nodes);
            break;
        default: RUVE_INTERNAL_ERROR("Unknown transformation"); break;
        }
    }
}

// Derives the MX id from the atom's present properties and stores it. The stored value does not
// follow later edits by itself, so call this after the inputs or the lutmask have changed, not
// before.
void RUVE_LEGALIZER::refresh_mx_id(CDB_ATOM_NODE* node) {
    if (!node || !m_atom_legalizer || !m_fsyn_api) return;
    const int mx_id = m_atom_legalizer->get_mx_id_from_atom_properties(node);
    m_fsyn_api->set_mx_id(node, mx_id);
    RUVE_DEBUG.msg(100, "Setting MX_ID for node <%d> to -> %d", node->get_id(), mx_id);
}

void RUVE_LEGALIZER::fix_mx_id(CUT_ATOM_MODIFIED_NODE_S* modified_node) {
    if (!modified_node) {
        RUVE_INTERNAL_ERROR("modified_node");
        return;
    }
    if (!modified_node->node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    refresh_mx_id(modified_node->node);
}

// Gives a new atom the x and y of the atom it was derived from. This is optional bookkeeping: with
// no chip map, or no recorded place for the original, the new atom is simply left without a
// location.
void RUVE_LEGALIZER::place_like(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* original_node) {
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    if (!chip_map || !new_node || !original_node) return;  // no map: nothing to record
    RUVE_LOC location;
    if (!chip_map->get_node_location(original_node->get_id(), &location)) return;
    // A location can be on record and still have an open coordinate. Copying a half-known place
    // would give the new atom a meaningless one, so both coordinates must be set.
    if (location.x_loc == RUVE_OPEN || location.y_loc == RUVE_OPEN) return;
    RUVE_LOC new_location;
    new_location.x_loc = location.x_loc;
    new_location.y_loc = location.y_loc;
    chip_map->set_node_location(new_node->get_id(), new_location);
}

// Builds a combinational cell for a NEW_NODE record in a fixed order: create the atom, give it an
// output, place and register it, then set inputs and mask through the same routines that serve
// existing atoms. With an output term in the record the cell takes that output over; without one
// it gets a fresh output.
void RUVE_LEGALIZER::create_node(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_S* modified_node,
                                 RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!original_node) RUVE_INTERNAL_ERROR("original_node");
    if (!modified_node || !fixed_nodes || !original_node || !m_net_util || !m_fsyn_cdb_interface) return;
    HDB_INSTANCE_NAME* new_name = m_net_util->create_instance_name(original_node->get_instance_name(), "_LEGAL");
    CDB_ATOM_NODE* new_node =
        RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(MEM_MANAGER::get_default_segment(), new_name);
    if (!new_node) {
        RUVE_INTERNAL_ERROR("new_node");
        return;
    }
    RUVE_DEBUG.msg(100, "Created new node: %d", new_node->get_id());

    if (CDB_ATOM_OTERM* old_oterm = modified_node->oterm) {
        // The new cell takes over an output of the legalized atom.
        HDB_INSTANCE_NAME* oterm_name = old_oterm->get_instance_name();
        if (!oterm_name) RUVE_INTERNAL_ERROR("instance_name");
        CDB_ATOM_OTERM* new_oterm = m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(),
                                                                                nullptr, new_node, DB_COMB_OUT,
                                                                                oterm_name);
        if (!new_oterm) {
            RUVE_INTERNAL_ERROR("new_oterm");
        } else {
            // Each pass takes the first remaining fanout, and disconnecting it removes it from
            // old_oterm, so the loop ends when the list is empty. An iterator over the fanouts
            // would be walking a list that changes under it.
            while (CDB_ATOM_ITERM* fanout = old_oterm->get_first_fanout()) {
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
                m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_oterm, fanout);
            }
            CDB_ATOM_NODE* owner = old_oterm->get_my_node();
            // Putting null in the owner's slot detaches the old term and hands it back, so that it
            // can be deleted without the owner still pointing at it. This must follow the loop
            // above, since by then no input is driven by the term any more.
            CDB_ATOM_OTERM* taken = owner ? owner->replace_output_term_by_type(nullptr, old_oterm->get_port_type())
                                          : nullptr;
            if (taken) mem_delete_wrapper(taken);
        }
    } else if (!m_net_util->create_oterm(original_node, new_node, DB_COMB_OUT, nullptr)) {
        RUVE_INTERNAL_ERROR("new_oterm");
    }

    place_like(new_node, original_node);
    if (m_fsyn_api)
        m_fsyn_api->insert_atom(new_node, original_node, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true,
                                nullptr);
    // set_iterms and the lutmask routine work on the atom stored in the record, so the new cell
    // has to be written there before they are called.
    modified_node->node = new_node;
    set_iterms(modified_node, fixed_nodes);
    use_m_fsyn_cdb_interface_fsyn_set_lutmask(modified_node, fixed_nodes);
    // Publishes the cell under the record's id, for later records whose inputs give that id as
    // source_id. Because this comes after set_iterms, a cell cannot name itself as its own driver
    // by id.
    m_new_nodes[modified_node->id] = new_node;
    refresh_mx_id(new_node);
}

// Builds the adder atom for an HSADDER record. Unlike create_node it sets no lutmask, and it takes
// its outputs from the record's oterm_list, which can move several outputs, rather than from the
// single oterm field.
void RUVE_LEGALIZER::build_high_speed_adder(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_S* modified_node,
                                            RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    if (!original_node) RUVE_INTERNAL_ERROR("original_node");
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!original_node || !modified_node || !fixed_nodes || !m_net_util) return;
    HDB_INSTANCE_NAME* new_name = m_net_util->create_instance_name(original_node->get_instance_name(), "_LEGAL");
    if (!new_name) RUVE_INTERNAL_ERROR("new_name");
    CDB_ATOM_NODE* new_node =
        RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_high_speed_adder_node(MEM_MANAGER::get_default_segment(), new_name);
    if (!new_node) {
        RUVE_INTERNAL_ERROR("new_node");
        return;
    }
    // The record must point at the adder before the two term steps, since both read the atom from
    // the record.
    modified_node->node = new_node;
    RUVE_DEBUG.msg(100, "Created new node: %d", new_node->get_id());
    set_iterms(modified_node, fixed_nodes);
    set_oterms(modified_node, fixed_nodes);
    place_like(new_node, original_node);
    if (m_fsyn_api)
        m_fsyn_api->insert_atom(new_node, original_node, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true,
                                nullptr);
    refresh_mx_id(new_node);
}

// Deletes the record's atom after noting what the deletion affects: chain cells that fed it are
// queued for another legalization, m_new_nodes entries for it are dropped, and its id goes into
// deleted_nodes.
void RUVE_LEGALIZER::remove_node(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_DELETED_SET* deleted_nodes) {
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!deleted_nodes) RUVE_INTERNAL_ERROR("deleted_nodes");
    if (!modified_node || !deleted_nodes) return;
    CDB_ATOM_NODE* node = modified_node->node;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    if (!m_net_util || !m_fsyn_api) return;
    if ((node->is_lcell_comb() || node->is_lcell_hsadder()) && m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        // Chain cells that feed this one lose a neighbour.
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            // Open inputs and inputs without a source have no feeding cell, so there is no
            // neighbour to queue for them.
            if (!iterm || !iterm->get_source()) continue;
            CDB_ATOM_NODE* source_node = iterm->get_source()->get_my_node();
            if (!source_node) {
                RUVE_INTERNAL_ERROR("source_node");
                continue;
            }
            if (source_node->is_lcell_comb() && m_net_util->is_lcell_part_of_a_carry_chain(source_node)) {
                RUVE_DEBUG.msg(100, "Inserting potentially broken carry chain node: %d", source_node->get_id());
                // An id is queued, not a pointer, because the source cell may itself be deleted
                // before legalize_netlist reaches the queue. The same cell can be queued more than
                // once, for example when it feeds two inputs of the removed atom.
                m_broken_carry_chain_node_ids.push_back(source_node->get_id());
            }
        }
    }
    // The id is read now because the atom must not be touched after delete_atom, and the id is
    // what callers later compare with.
    const int node_id = node->get_id();
    RUVE_DEBUG.msg(100, "Removing node: %d", node_id);
    // Without this sweep a later record naming the removed cell by id would find a pointer to a
    // deleted atom; now the search in set_iterm fails and is reported instead. The map is keyed by
    // record id, so the search has to go by value.
    for (auto it = m_new_nodes.begin(); it != m_new_nodes.end();) {
        if (it->second == node)
            it = m_new_nodes.erase(it);
        else
            ++it;
    }
    deleted_nodes->insert(node_id);
    m_fsyn_api->delete_atom(node);
}

namespace {

// Applies the entries of one term list of a record to the record's atom
// (set_iterms, set_oterms), which then joins fixed_nodes.
template <class ENTRY, class APPLY>
void apply_term_entries(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes,
                        std::list<ENTRY*>* CUT_ATOM_MODIFIED_NODE_S::*list_member, const char* trace_format,
                        const char* list_text, const char* entry_text, APPLY apply) {
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!modified_node || !fixed_nodes) return;
    CDB_ATOM_NODE* node = modified_node->node;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_DEBUG.msg(100, trace_format, node->get_id());
    // The member pointer selects iterm_list or oterm_list, which is how one loop serves both kinds
    // of term.
    std::list<ENTRY*>* entries = modified_node->*list_member;
    if (!entries) {
        // A missing list or a null entry is reported and skipped, and the rest of the work goes
        // on. The reporting function is called directly here because the text arrives as a
        // parameter that differs for inputs and outputs.
        ruve_report_internal_error(list_text, __FILE__, __LINE__);
    } else {
        for (ENTRY* entry : *entries) {
            if (!entry) {
                ruve_report_internal_error(entry_text, __FILE__, __LINE__);
                continue;
            }
            apply(node, entry);
        }
    }
    // The atom joins the set even if its list was missing or empty, so the driver still checks it
    // afterwards.
    fixed_nodes->insert(node);
}

}  // namespace

void RUVE_LEGALIZER::set_iterms(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    apply_term_entries(modified_node, fixed_nodes, &CUT_ATOM_MODIFIED_NODE_S::iterm_list, "Setting iterms on node: %d",
                       "modified_iterm_list", "modified_iterm",
                       [this](CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_ITERM_S* entry) { set_iterm(node, entry); });
}

void RUVE_LEGALIZER::set_oterms(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    apply_term_entries(modified_node, fixed_nodes, &CUT_ATOM_MODIFIED_NODE_S::oterm_list, "Setting oterms on node: %d",
                       "modified_oterm_list", "modified_oterm",
                       [this](CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_OTERM_S* entry) { set_oterm(node, entry); });
}

// Inputs come before the mask on purpose. For a latch the mask step reads which of data E and F
// are connected, and it ends by recomputing the MX id, so both must see the final inputs.
void RUVE_LEGALIZER::fix_all(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!modified_node || !fixed_nodes) return;
    set_iterms(modified_node, fixed_nodes);
    use_m_fsyn_cdb_interface_fsyn_set_lutmask(modified_node, fixed_nodes);
}

// Rewires one input as the record asks. The input is first detached from whatever it had, then
// left open, tied to ground or supply, or connected to a driver, and last its inversion,
// properties and boundary port id are written. Whatever the old connection contributed must be
// read before the detaching step.
void RUVE_LEGALIZER::set_iterm(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_ITERM_S* modified_iterm) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    if (!modified_iterm) RUVE_INTERNAL_ERROR("modified_iterm");
    if (!node || !modified_iterm || !m_net_util || !m_fsyn_cdb_interface || !m_fsyn_api) return;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(modified_iterm->port_type, modified_iterm->port_index);

    // Detach the input, remembering a driven, inverted one.
    bool was_driven_and_inverted = false;
    if (iterm && iterm->is_connected()) {
        // Being connected does not imply having a source, so both are tested. Only an inversion
        // applied to a real driver is remembered for the end of the method.
        was_driven_and_inverted = iterm->get_source() != nullptr && iterm->is_inverted();
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        // The flag is cleared so that the new connection starts without the old inversion;
        // was_driven_and_inverted already holds what has to come back.
        if (iterm->is_inverted()) m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
        m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    }
    // For a record that wants the input open, the detaching above was the whole job. An input term
    // that did not exist is not created just to be left open.
    if (!modified_iterm->connected) return;

    if (!iterm) {
        iterm = m_net_util->create_iterm(node, modified_iterm->port_type);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            return;
        }
    }

    if (modified_iterm->gnd) {
        if (iterm->is_used_as(DB_ASYNCH_LOAD) || iterm->is_used_as(DB_SYNCH_LOAD)) {
            // A load tied low: the load stays open and its data goes, unless
            // the other load is in use.
            CDB_ATOM_ITERM* aload = node->get_input_term_by_type(DB_ASYNCH_LOAD);
            CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD);
            // The load being handled was disconnected above, so it counts as unused here and the
            // test effectively asks about the other load. Example: the synchronous load is tied
            // low while the asynchronous load is still connected; the data input then stays,
            // because that load needs it.
            if (!(aload && aload->is_connected()) && !(sload && sload->is_connected())) {
                CDB_ATOM_ITERM* data = node->get_input_term_by_type(DB_ASYNCH_DATA);
                // The asynchronous data term is preferred, and the synchronous one is tried only
                // when the atom has no asynchronous term at all.
                if (!data) data = node->get_input_term_by_type(DB_SYNCH_DATA);
                if (data && data->is_connected())
                    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(data, CDB_NET_ITERM::CONNECT_OPEN);
            }
        } else if (!iterm->is_used_as(DB_SYNCH_CLEAR)) {
            m_fsyn_cdb_interface->fsyn_set_gnd(iterm);
        }
        // Flip-flops have no lutmask step that would refresh the MX id later, so it is done as
        // soon as an input has become a constant.
        if (m_net_util->is_ff(node)) refresh_mx_id(node);
    } else if (modified_iterm->vcc) {
        m_fsyn_cdb_interface->fsyn_set_vcc(iterm);
        if (m_net_util->is_ff(node)) refresh_mx_id(node);
    } else {
        CDB_ATOM_OTERM* source_oterm = modified_iterm->source_oterm;
        // A record names its driver either directly by output term or by the record id of a cell
        // created earlier from this list. Example: a NEW_NODE record with id 7 is applied first;
        // an input with no source_oterm and source_id 7 is then driven by that cell's DB_COMB_OUT
        // at index 0.
        if (!source_oterm) {
            auto it = m_new_nodes.find(modified_iterm->source_id);
            if (it == m_new_nodes.end()) {
                RUVE_INTERNAL_ERROR("m_new_nodes.find(modified_iterm->source_id) != m_new_nodes.end()");
            } else if (!it->second) {
                RUVE_INTERNAL_ERROR("source_node");
            } else {
                source_oterm = it->second->get_output_term_by_type(DB_COMB_OUT, 0);
                if (!source_oterm) RUVE_INTERNAL_ERROR("source_oterm");
            }
        }
        if (source_oterm) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source_oterm, iterm);
    }

    // A driven input that read its driver inverted keeps that inversion.
    if (was_driven_and_inverted) {
        // The inversion is toggled, not simply set: if the new connection already came out
        // inverted, the two inversions cancel and the flag is cleared.
        if (!iterm->is_inverted())
            m_fsyn_cdb_interface->fsyn_set_invert(iterm);
        else
            m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
    }
    // This passes on the current inversion flag, so it has to stay after the toggle above.
    m_fsyn_cdb_interface->fsyn_set_iterm_properties(iterm, iterm->is_inverted(), modified_iterm->global_type,
                                                    DB_PAD_TO_CORE, modified_iterm->delay_chain_connected,
                                                    modified_iterm->delay_chain_use_index,
                                                    modified_iterm->delay_chain_index, modified_iterm->delay_chain_user);
    // Replaces the -1 written while detaching, which keeps the old connection's boundary port id
    // from surviving on the new one.
    m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, modified_iterm->boundary_port_id);
}

// Creates an output of the wanted port type on the atom, under the old term's name, and moves the
// readers of the old term to it. A record without an old term asks for nothing here. The old term
// stays with its atom; only its fanouts and boundary port id move.
void RUVE_LEGALIZER::set_oterm(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_OTERM_S* modified_oterm) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    if (!modified_oterm) RUVE_INTERNAL_ERROR("modified_oterm");
    if (!node || !modified_oterm || !m_net_util || !m_fsyn_cdb_interface) return;
    CDB_ATOM_OTERM* old_oterm = modified_oterm->oterm;
    if (!old_oterm) return;
    HDB_INSTANCE_NAME* name = old_oterm->get_instance_name();
    if (!name) RUVE_INTERNAL_ERROR("instance_name");
    CDB_ATOM_OTERM* new_oterm = m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr,
                                                                            node, modified_oterm->port_type, name);
    if (!new_oterm) {
        RUVE_INTERNAL_ERROR("new_oterm");
        return;
    }
    // The loop depends on each disconnect taking the fanout off old_oterm, which brings the next
    // one to the front.
    while (CDB_ATOM_ITERM* fanout = old_oterm->get_first_fanout()) {
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_oterm, fanout);
    }
    if (m_fsyn_api) m_fsyn_api->move_boundary_port_id(old_oterm, new_oterm);
}

// Writes the record's mask to the atom and, for a latch, rebuilds the latch description that
// depends on it. The atom then joins fixed_nodes and gets a fresh MX id. Input changes have to be
// made before this call.
void RUVE_LEGALIZER::use_m_fsyn_cdb_interface_fsyn_set_lutmask(CUT_ATOM_MODIFIED_NODE_S* modified_node,
                                                               RUVE_LEGALIZER_NODE_SET* fixed_nodes) {
    if (!modified_node) RUVE_INTERNAL_ERROR("modified_node");
    if (!fixed_nodes) RUVE_INTERNAL_ERROR("fixed_nodes");
    if (!modified_node || !fixed_nodes) return;
    CDB_ATOM_NODE* node = modified_node->node;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    if (!m_net_util) return;
    RUVE_DEBUG.msg(100, "Setting lutmask on node: %d", node->get_id());
    const CDB_LUTMASK mask(6, modified_node->lutmask);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, false);
    if (m_net_util->is_latch(node)) {
        RUVE_DEBUG.msg(100, "Setting latch structure on node: %d", node->get_id());
        CDB_ATOM_LATCH_INFO* latch_info = cut_get_atom_latch_info(node);
        if (!latch_info) {
            RUVE_INTERNAL_ERROR("latch_info && latch_info->is_latch()");
        } else {
            // The mode is read back from the mask stored on the atom, so the mask must already
            // have been written above.
            const CDB_LATCH_ENABLE_MODE_ENUM mode = get_latch_enable_mode(node);
            const CDB_ATOM_ITERM* data_e = node->get_input_term_by_type(DB_DATA_E);
            const CDB_ATOM_ITERM* data_f = node->get_input_term_by_type(DB_DATA_F);
            // Data E and F are expected to be used together or not at all. With both connected the
            // description names all four ports; with neither, DB_MAX_INPUT_PORT_TYPE fills the two
            // unused places. A mixed state is reported, and data E alone then decides the form.
            if (data_e && data_e->is_connected()) {
                if (!(data_f && data_f->is_connected())) RUVE_INTERNAL_ERROR("data_f && data_f->is_connected()");
                latch_info->set_full_latch_info(DB_DATA_F, DB_DATA_E, DB_DATA_D, DB_DATA_C, DB_COMB_OUT, mode);
            } else {
                if (!(!data_f || !data_f->is_connected())) RUVE_INTERNAL_ERROR("!data_f || !data_f->is_connected()");
                latch_info->set_full_latch_info(DB_MAX_INPUT_PORT_TYPE, DB_MAX_INPUT_PORT_TYPE, DB_DATA_D, DB_DATA_C,
                                                DB_COMB_OUT, mode);
            }
        }
    }
    fixed_nodes->insert(node);
    refresh_mx_id(node);
}

// Works out a latch's enable mode from the pattern in its lutmask. The 64-bit mask is read as four
// 16-bit words: constant words say nothing about the mode, and the remaining ones are matched
// against two patterns that differ by a swap of their bytes.
CDB_LATCH_ENABLE_MODE_ENUM RUVE_LEGALIZER::get_latch_enable_mode(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return CDB_LATCH_ENABLE_MODE_NONE;
    }
    if (!m_net_util || !m_net_util->is_latch(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_latch(node)");
        return CDB_LATCH_ENABLE_MODE_NONE;
    }
    const unsigned long long mask = m_net_util->get_lutmask(node);
    CDB_LATCH_ENABLE_MODE_ENUM mode = CDB_LATCH_ENABLE_MODE_NONE;
    for (int w = 0; w < 4; ++w) {
        // Example: for the mask 0xFFFF0000CCF0CCF0, w = 0 and w = 1 give 0xCCF0 and set NORMAL, w
        // = 2 gives 0x0000 and w = 3 gives 0xFFFF, both skipped, so the result is NORMAL. If all
        // four words are constant, the result stays NONE.
        const unsigned word = unsigned((mask >> (16 * w)) & 0xFFFFu);
        if (word == 0x0000u || word == 0xFFFFu) continue;
        if (word == 0xCCF0u) {
            mode = CDB_LATCH_ENABLE_MODE_NORMAL;
        } else {
            if (word != 0xF0CCu) RUVE_INTERNAL_ERROR("word == 0xF0CC");
            mode = CDB_LATCH_ENABLE_MODE_INVERTED;
        }
    }
    return mode;
}

bool RUVE_LEGALIZER::is_lutmask_legal_by_rotation(unsigned long long lutmask) {
    if (!m_atom_legalizer) {
        RUVE_INTERNAL_ERROR("m_atom_legalizer");
        return false;
    }
    return m_atom_legalizer->is_lutmask_legal_by_rotation(lutmask);
}

// ---------------------------------------------------------------------------
// Netlist legalization and high-speed adders
// ---------------------------------------------------------------------------

bool RUVE_LEGALIZER::check_family() {
    // The drivers here call this for its report and do not use the result, so a wrong family does
    // not stop them.
    if (m_fsyn_api && m_fsyn_api->get_base_family_code() == DEV_FAMILY_DORREL) return true;
    RUVE_INTERNAL_ERROR("m_fsyn_api->get_base_family_code() == DEV_FAMILY_DORREL");
    return false;
}

// Turns a kept id back into an atom. Callers treat null as an atom that has gone in the meantime
// and skip it.
CDB_ATOM_NODE* RUVE_LEGALIZER::lookup(int id) { return m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr; }

// Copies the ids out in the reverse of the set's own order, so the resulting order rests on how
// the set compares its atoms. The copy lets callers go on while legalizing one atom deletes
// others, which would leave the pointers in the set dangling.
std::vector<int> RUVE_LEGALIZER::ascending_ids(const RUVE_LEGALIZER_NODE_SET& nodes) {
    std::vector<int> ids;
    ids.reserve(nodes.size());
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (!*it) {
            RUVE_INTERNAL_ERROR("fixed_node");
            continue;
        }
        ids.push_back((*it)->get_id());
    }
    return ids;
}

// Applies one list from a clean start and tells whether it held any records. Clearing m_new_nodes
// limits record ids to a single list, so id 3 in this list cannot resolve to a cell made for id 3
// in an earlier one.
bool RUVE_LEGALIZER::apply_list(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_NODE_LIST* list,
                                RUVE_LEGALIZER_NODE_SET* fixed_nodes, RUVE_LEGALIZER_DELETED_SET* deleted_nodes) {
    if (!list) {
        RUVE_INTERNAL_ERROR("modified_node_list");
        return false;
    }
    const bool result = !list->empty();
    m_new_nodes.clear();
    fixed_nodes->clear();
    deleted_nodes->clear();
    fix_modified_nodes(node, list, fixed_nodes, deleted_nodes);
    return result;
}

// Common entry test for the cell drivers. A wrong atom type or a missing net helper stops the
// caller, whereas a cell outside a carry chain, when in_chain asks for one, is only reported and
// the result stays true. A true result also guarantees callers a usable m_net_util.
bool RUVE_LEGALIZER::check_comb_cell(CDB_ATOM_NODE* node, bool in_chain) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
        return false;
    }
    if (!m_net_util) return false;
    if (in_chain && !m_net_util->is_lcell_part_of_a_carry_chain(node))
        RUVE_INTERNAL_ERROR("m_net_util->is_lcell_part_of_a_carry_chain(node)");
    return true;
}

bool RUVE_LEGALIZER::check_atom_legalizer() {
    if (m_atom_legalizer) return true;
    RUVE_INTERNAL_ERROR("m_atom_legalizer");
    return false;
}

// Shared ending of the adder steps: apply the list, then check what it touched with latches_too
// off. The answer says whether the list had records, not whether the atoms ended up legal.
bool RUVE_LEGALIZER::apply_chain_list(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_NODE_LIST* list) {
    RUVE_LEGALIZER_NODE_SET fixed_nodes;
    RUVE_LEGALIZER_DELETED_SET deleted_nodes;
    const bool result = apply_list(node, list, &fixed_nodes, &deleted_nodes);
    check_chain_nodes_legal(fixed_nodes, false);
    return result;
}

// Runs over the netlist in stages: drop useless inputs, collect illegal atoms, legalize them, then
// repair the carry chains broken on the way. The returned count covers atoms from the collected
// list whose legalization reported a change; chain repairs are not counted.
int RUVE_LEGALIZER::legalize_netlist() {
    check_family();
    if (!check_atom_legalizer()) return 0;
    RUVE_DEBUG.msg(2, "FSYN netlist LEGALIZER Running...");
    // Chain ids left from an earlier run must go, since remove_node only ever appends to this
    // queue.
    m_broken_carry_chain_node_ids.clear();
    // This comes before the legality scan so that atoms are judged by the inputs they really need.
    remove_useless_inputs();
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist || !m_net_util) {
        RUVE_INTERNAL_ERROR("netlist");
        return 0;
    }
    // The atoms to legalize, complete before anything changes; kept by id
    // since an earlier atom's records may delete a later one.
    std::vector<int> illegal_ids;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if ((node->is_lcell_comb() || m_net_util->is_ff(node)) && !m_atom_legalizer->is_node_legal(node))
            illegal_ids.push_back(node->get_id());
    }
    int count = 0;
    for (int id : illegal_ids) {
        CDB_ATOM_NODE* node = lookup(id);
        // The atom was removed by the records of an earlier one, so there is nothing left to
        // legalize.
        if (!node) continue;
        if (legalize_node(node, true)) ++count;
    }
    RUVE_DEBUG.msg(100, "* Now legalizing broken carry chains *");
    // A repair can remove further chain cells and so append to the queue while it is being
    // drained. Taking the front entry off before the work, and testing for empty on each pass,
    // picks those up as well.
    while (!m_broken_carry_chain_node_ids.empty()) {
        const int id = m_broken_carry_chain_node_ids.front();
        m_broken_carry_chain_node_ids.pop_front();
        RUVE_DEBUG.msg(100, "Pop-ed node id <%d>", id);
        CDB_ATOM_NODE* node = lookup(id);
        if (!node) continue;
        // The cell is classified afresh, because losing its neighbour may have taken it out of the
        // chain; it is then an ordinary cell that may be decomposed.
        if (m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_in_arithmetic_mode(node))
            legalize_special_node(node);
        else
            legalize_normal_node(node, true);
    }
    RUVE_DEBUG.msg(2, "Legalized nodes: %d", count);
    return count;
}

// Disconnects LUT inputs that have no influence on the cell's output and returns how many were
// cut. Carry chain, arithmetic and extended cells are passed over. The netlist can be walked
// directly because only connections change here, and no atom is added or deleted.
int RUVE_LEGALIZER::remove_useless_inputs() {
    check_family();
    if (!check_atom_legalizer()) return 0;
    RUVE_DEBUG.msg(2, "FSYN useless inputs remover running...");
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist || !m_net_util) {
        RUVE_INTERNAL_ERROR("netlist");
        return 0;
    }
    int removed = 0;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!node->is_lcell_comb()) continue;
        if (m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_in_arithmetic_mode(node) ||
            m_net_util->is_in_extended_mode(node))
            continue;
        const CDB_LUTMASK mask(6, m_net_util->get_lutmask(node));
        for (int i = 0; i < m_num_lut_inputs; ++i) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
            // The mask itself needs no edit, as the output is the same for either value of such an
            // input. Example: a mask of all ones depends on none of its inputs, so a cell with all
            // six connected loses six and removed grows by 6.
            if (!iterm || !iterm->is_connected() || !mask.is_independent_of(i)) continue;
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            ++removed;
        }
    }
    RUVE_DEBUG.msg(2, "Inputs Removed: %d", removed);
    return removed;
}

// Sends an atom to the routine for its kind. Chain, arithmetic, extended and latch cells must be
// recognised before the normal path, which may decompose a cell. allow_decompose matters only for
// normal cells; the other routines do not take it.
bool RUVE_LEGALIZER::legalize_node(CDB_ATOM_NODE* node, bool allow_decompose) {
    check_family();
    if (!node || !m_net_util || !(node->is_lcell_comb() || m_net_util->is_ff(node))) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb() || m_net_util->is_ff(node)");
        return false;
    }
    if (node->is_lcell_comb()) {
        if (m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_in_arithmetic_mode(node) ||
            m_net_util->is_in_extended_mode(node) || m_net_util->is_latch(node))
            return legalize_special_node(node);
        return legalize_normal_node(node, allow_decompose);
    }
    return legalize_ff_node(node);
}

// Tries the legalizer's direct fix first and splits the cell only if it is still illegal and the
// caller allows it. The cells touched by a split are legalized in turn, with further splitting
// switched off.
bool RUVE_LEGALIZER::legalize_normal_node(CDB_ATOM_NODE* node, bool allow_decompose) {
    check_family();
    if (!check_comb_cell(node, false) || !check_atom_legalizer()) return false;
    const int node_id = node->get_id();
    RUVE_DEBUG.msg(100, "Trying to legalize node: %d ", node_id);
    RUVE_LEGALIZER_NODE_SET fixed_nodes;
    RUVE_LEGALIZER_DELETED_SET deleted_nodes;
    const bool result = apply_list(node, m_atom_legalizer->legalize_node(node), &fixed_nodes, &deleted_nodes);
    // The deleted_nodes test must stay first: if the list removed this atom, node is dangling and
    // must not reach is_node_legal. That is also why node_id was saved before the list was
    // applied.
    if (deleted_nodes.count(node_id) || m_atom_legalizer->is_node_legal(node)) return result;
    if (!allow_decompose) {
        RUVE_INTERNAL_ERROR("Couldn't legalize node");
        return result;
    }
    RUVE_DEBUG.msg(100, "Decomposing node: %d ", node_id);
    CUT_ATOM_MODIFIED_NODE_LIST* list = m_atom_legalizer->decompose_node(node);
    if (!list) {
        RUVE_INTERNAL_ERROR("modified_node_list");
        return result;
    }
    fixed_nodes.clear();
    deleted_nodes.clear();
    fix_modified_nodes(node, list, &fixed_nodes, &deleted_nodes);
    // Passing false keeps a piece from being split again, so a cell that cannot be made legal ends
    // in a report, not in endless decomposition. The lookup skips pieces removed while an earlier
    // one was handled.
    for (int id : ascending_ids(fixed_nodes))
        if (CDB_ATOM_NODE* fixed_node = lookup(id)) legalize_node(fixed_node, false);
    return result;
}

// Looks after atoms touched by a list for a special cell. Chain cells, and with latches_too also
// arithmetic cells and latches, are only tested and reported, since legalizing them again would
// lead back through legalize_special_node to this method. Other atoms go to legalize_node without
// decomposition. Callers must have checked m_net_util and m_atom_legalizer.
void RUVE_LEGALIZER::check_chain_nodes_legal(const RUVE_LEGALIZER_NODE_SET& fixed_nodes, bool latches_too) {
    for (int id : ascending_ids(fixed_nodes)) {
        CDB_ATOM_NODE* fixed_node = lookup(id);
        if (!fixed_node) continue;
        const bool cell = fixed_node->is_lcell_comb() || fixed_node->is_lcell_hsadder();
        const bool chain = cell && m_net_util->is_lcell_part_of_a_carry_chain(fixed_node);
        const bool arithmetic = latches_too && cell && m_net_util->is_in_arithmetic_mode(fixed_node);
        // With latches_too off, arithmetic cells outside a chain and latches are not just tested;
        // they fall to the last branch and are legalized.
        const bool latch = latches_too && m_net_util->is_latch(fixed_node);
        if (chain || arithmetic || latch) {
            if (!m_atom_legalizer->is_node_legal(fixed_node))
                RUVE_INTERNAL_ERROR("m_atom_legalizer->is_node_legal(fixed_node)");
            if (latch) cut_sanity_check_atom_latch_info(fixed_node, true);
        } else {
            legalize_node(fixed_node, false);
        }
    }
}

// Handles cells whose mode ties them to a particular shape, so there is no decomposition to fall
// back on: one list is applied and the result is checked. A cell of none of the four kinds is
// reported but still processed.
bool RUVE_LEGALIZER::legalize_special_node(CDB_ATOM_NODE* node) {
    check_family();
    if (!check_comb_cell(node, false)) return false;
    if (!(m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_in_arithmetic_mode(node) ||
          m_net_util->is_in_extended_mode(node) || m_net_util->is_latch(node)))
        RUVE_INTERNAL_ERROR(
            "m_net_util->is_lcell_part_of_a_carry_chain(node) || m_net_util->is_in_arithmetic_mode(node) || "
            "m_net_util->is_in_extended_mode(node) || m_net_util->is_latch(node)");
    if (!check_atom_legalizer()) return false;
    RUVE_DEBUG.msg(100, "Trying to legalize special node: %d ", node->get_id());
    RUVE_LEGALIZER_NODE_SET fixed_nodes;
    RUVE_LEGALIZER_DELETED_SET deleted_nodes;
    const bool result = apply_list(node, m_atom_legalizer->legalize_node(node), &fixed_nodes, &deleted_nodes);
    check_chain_nodes_legal(fixed_nodes, true);
    return result;
}

// Brings the stored MX id in line with the one derived from the atom and returns true only if it
// wrote a value. Example: stored 12 and derived 12 returns false; stored 12 and derived 15 stores
// 15 and returns true. The caller must have checked m_fsyn_api.
bool RUVE_LEGALIZER::fix_stored_mx_id(CDB_ATOM_NODE* node, const char* trace_format) {
    const int mx_id = m_fsyn_api->get_mx_id_from_atom_properties(node);
    const int stored_mx_id = m_fsyn_api->get_stored_mx_id(node);
    // An illegal stored id never counts as a match, even when the derived id is illegal too, so
    // that case goes on to be reported below.
    if (stored_mx_id != DEV_ILLEGAL_MX_ID && stored_mx_id == mx_id) return false;
    RUVE_DEBUG.msg(100, "  -------------------");
    RUVE_DEBUG.msg(100, trace_format, node->get_id());
    if (mx_id == DEV_ILLEGAL_MX_ID) RUVE_INTERNAL_ERROR("mx_id != DEV_ILLEGAL_MX_ID");
    m_fsyn_api->set_mx_id(node, mx_id);
    return true;
}

// A flip-flop gets no change records here; correcting its stored MX id is the whole treatment.
// False therefore also means that the id was already right.
bool RUVE_LEGALIZER::legalize_ff_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!m_net_util || !m_net_util->is_ff(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(node)");
        return false;
    }
    if (!m_fsyn_api) return false;
    return fix_stored_mx_id(node, "  Fixing MX_ID for illegal DORREL FF node <%d>");
}

// The same MX id correction for high-speed adders, which need their own entry because
// legalize_node accepts only combinational cells and flip-flops.
bool RUVE_LEGALIZER::legalize_hsadder_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!node->is_lcell_hsadder()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_hsadder()");
        return false;
    }
    if (!m_fsyn_api) return false;
    return fix_stored_mx_id(node, "  Fixing MX_ID for illegal DORREL HSADDER node <%d>");
}

// Prepares a chain cell for becoming an adder, without replacing it yet.
// turn_into_high_speed_adder runs this on the cell and on its successor before the replacement.
bool RUVE_LEGALIZER::legalize_for_high_speed_adder_transformation(CDB_ATOM_NODE* node) {
    check_family();
    if (!check_comb_cell(node, true) || !check_atom_legalizer()) return false;
    RUVE_DEBUG.msg(100, "Trying to legalize for HSADDER transformation node: %d ", node->get_id());
    return apply_chain_list(node, m_atom_legalizer->legalize_for_high_speed_adder_transformation(node));
}

// Performs the replacement alone and expects the preparation to have been done; the records it
// applies come from the legalizer's turn_into_high_speed_adder.
bool RUVE_LEGALIZER::replace_with_high_speed_adder(CDB_ATOM_NODE* node) {
    if (!check_comb_cell(node, true) || !check_atom_legalizer()) return false;
    RUVE_DEBUG.msg(100, "Replacing with HSADDER node: %d ", node->get_id());
    return apply_chain_list(node, m_atom_legalizer->turn_into_high_speed_adder(node));
}

// Converts one chain cell into a high-speed adder: prepare the cell, prepare the cell its carry
// feeds, then replace the first. Example: cell 40 feeds its carry to cell 41, so 40 and then 41
// are prepared, and 40 is replaced. The result is that of the replacement alone.
bool RUVE_LEGALIZER::turn_into_high_speed_adder(CDB_ATOM_NODE* node) {
    check_family();
    if (!check_comb_cell(node, true)) return false;
    // The next cell of the chain, taken before anything changes.
    const int node_id = node->get_id();
    // Stays at -1 when the carry output is missing or drives nothing, as at the end of a chain,
    // and the successor step is then skipped.
    int next_id = -1;
    CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (carry_out && carry_out->has_fanout()) {
        // Only the first reader of the carry output is taken as the successor.
        CDB_ATOM_ITERM* carry_in = carry_out->get_first_fanout();
        if (!carry_in || !carry_in->get_my_node())
            RUVE_INTERNAL_ERROR("carry_in");
        else
            next_id = carry_in->get_my_node()->get_id();
    }
    legalize_for_high_speed_adder_transformation(node);
    if (next_id >= 0)
        if (CDB_ATOM_NODE* next = lookup(next_id)) legalize_for_high_speed_adder_transformation(next);
    // Either preparation may have deleted the cell, so the original pointer is not used again; if
    // the cell is gone, nothing is replaced and the result is false.
    CDB_ATOM_NODE* current = lookup(node_id);
    return current ? replace_with_high_speed_adder(current) : false;
}
