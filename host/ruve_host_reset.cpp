/*
 * Adds a registered reset to a netlist: a new input pin feeds a new register, whose output drives
 * a new clock buffer, which drives the clear of the registers that have no clear source yet. The
 * new register runs on the global clock that most existing registers use. Checks on the family,
 * names and clock come before the first atom is added, so those errors leave the netlist's atoms
 * as they were. The result is the number of registers connected, or -1 with *error filled.
 */
#include "host/ruve_host_reset.h"

#include <map>
#include <vector>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/hdb/hdb.h"

namespace {

std::string hpath(const HDB_INSTANCE_NAME* name) { return name ? name->get_hpath_to_root() : std::string(); }

// A register: an atom with a register output and a clock input.
bool is_register(const CDB_ATOM_NODE* node) {
    // The clock term only has to exist; a register whose clock has no source still counts and can
    // still receive the reset.
    return node && node->get_output_term_by_type(DB_REG_OUT) && node->get_input_term_by_type(DB_CLOCK);
}

// Scans atom names and output names alike, since a net goes by the name of the output that drives
// it. Each call walks the netlist until it finds a match.
bool name_taken(const CDB_ATOM_NETLIST& netlist, const std::string& path) {
    for (CDB_ATOM_NODE* node : netlist) {
        if (!node) continue;
        if (hpath(node->get_instance_name()) == path) return true;
        for (CDB_ATOM_OTERM* o : node->get_output_terms())
            if (o && hpath(o->get_instance_name()) == path) return true;
    }
    return false;
}

// path, else path + "~2", "~3", ... (the first free one).
std::string free_name(const CDB_ATOM_NETLIST& netlist, const std::string& path) {
    std::string name = path;
    for (int i = 2; name_taken(netlist, name); ++i) name = path + "~" + std::to_string(i);
    return name;
}

// Null when the class cannot be created; otherwise the atom is set up and named before it joins
// the netlist.
CDB_ATOM_NODE* add_atom(CDB_ATOM_NETLIST* netlist, const char* class_name, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_by_class_name(class_name);
    if (!node) return nullptr;
    node->setup();
    node->set_instance_name(name);
    netlist->add_atom(node);
    return node;
}

}  // namespace

int ruve_host_add_async_reset(CDB_ATOM_NETLIST* netlist, int family, const std::string& pin_name, std::string* error) {
    const BLIF_FAMILY_CLASSES* classes = blif_import_family_classes(family);
    if (!netlist || !classes) {
        *error = "family " + std::to_string(family) + " has no register class";
        return -1;
    }
    // The pin name is the caller's choice, so a clash is refused; only the two derived names below
    // get a suffix.
    if (pin_name.empty() || name_taken(*netlist, pin_name)) {
        *error = "the name '" + pin_name + "' is already a pin or net of the netlist";
        return -1;
    }
    // The clock of most registers: a clock-buffer output with global type 4
    // (ties: the first met in node order).
    std::map<CDB_ATOM_OTERM*, int> uses;
    std::vector<CDB_ATOM_OTERM*> order;
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!is_register(node)) continue;
        // Collected before the clock test, so registers on other clocks also get the reset. The
        // list is complete before the new register exists, which keeps that register from being
        // cleared by its own output.
        registers.push_back(node);
        CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK);
        CDB_ATOM_OTERM* source = clock->get_source();
        if (!source || clock->get_global_type() != CDB_GLOBAL_TYPE_GLOBAL_CLOCK || !source->get_my_node() ||
            !source->get_my_node()->is_clkbuf())
            continue;
        // The vector keeps first-met order because the map is sorted by pointer, which can differ
        // between runs. With clocks met as A, B, B, A both count 2, and the strict comparison
        // below keeps A.
        if (uses[source]++ == 0) order.push_back(source);
    }
    CDB_ATOM_OTERM* clock_source = nullptr;
    for (CDB_ATOM_OTERM* o : order)
        if (!clock_source || uses[o] > uses[clock_source]) clock_source = o;
    // Past this point at least one register exists, which registers.front() relies on further
    // down.
    if (!clock_source) {
        *error = "the netlist has no register clocked by a global clock buffer";
        return -1;
    }
    // The first register on the chosen clock serves as the model for the clock edge: if its clock
    // term is inverted, the new register's is too.
    const CDB_ATOM_ITERM* model_clock = nullptr;
    for (CDB_ATOM_NODE* r : registers) {
        CDB_ATOM_ITERM* clock = r->get_input_term_by_type(DB_CLOCK);
        if (clock->get_source() == clock_source) {
            model_clock = clock;
            break;
        }
    }

    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    HDB_INSTANCE_NAME* pin_path = names->get_or_create_name(pin_name);
    // For a pin "rst" these are "rst~sync" and "rst~sync~clkbuf"; if the first is taken it becomes
    // "rst~sync~2". A numeric suffix can never make the two equal.
    HDB_INSTANCE_NAME* reg_path = names->get_or_create_name(free_name(*netlist, pin_name + "~sync"));
    HDB_INSTANCE_NAME* buf_path = names->get_or_create_name(free_name(*netlist, pin_name + "~sync~clkbuf"));
    if (!pin_path || !reg_path || !buf_path) {
        *error = "'" + pin_name + "' is not a valid instance name";
        return -1;
    }

    CDB_ATOM_NODE* pin = add_atom(netlist, classes->pin.name, pin_path);
    CDB_ATOM_OTERM* pin_out = pin ? pin->add_output_term(DB_PIN_OUT, 0, pin_path) : nullptr;
    CDB_ATOM_NODE* reg = add_atom(netlist, classes->reg.name, reg_path);
    CDB_ATOM_NODE* buf = add_atom(netlist, classes->clock_buffer.name, buf_path);
    if (!pin_out || !reg || !buf) {
        *error = "the reset atoms could not be made";
        return -1;
    }
    const bool kesmin = family == CDB_FAMILY_KSM;
    // In this family the register sits in a logic cell. With the synchronous load held at VCC it
    // takes its synchronous data at each clock, so the pin is wired to DB_SYNCH_DATA below and not
    // to DB_REGIN.
    if (kesmin) {
        reg->set_lutmask(CDB_LUTMASK(4, 0), false);
        reg->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        reg->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        if (CDB_ATOM_ITERM* sload = reg->add_input_term(DB_SYNCH_LOAD)) sload->set_logical_vcc();
    } else if (reg->get_atom_type() != CDB_ATOM_REGISTER_390_ENUM && registers.front()->get_atom_type() == CDB_ATOM_REGISTER_390_ENUM) {
        reg->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    }
    CDB_ATOM_ITERM* data = reg->add_input_term(kesmin ? DB_SYNCH_DATA : DB_REGIN);
    CDB_ATOM_ITERM* clock = reg->add_input_term(DB_CLOCK);
    CDB_ATOM_OTERM* q = reg->add_output_term(DB_REG_OUT, 0, reg_path);
    // The cast relies on this family's register class creating a CDB_ATOM_KSM_LCELL.
    if (kesmin) static_cast<CDB_ATOM_KSM_LCELL*>(reg)->set_register_output(q);
    reg->set_power_up(CDB_POWER_UP_ENUM(0));
    // The pin reaches the clears only through this register, so they follow it after a clock edge
    // and not directly.
    if (data) data->insert_fanin(pin_out);
    if (clock) {
        clock->insert_fanin(clock_source);
        clock->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        if (model_clock && model_clock->is_inverted()) clock->set_invert();
    }
    CDB_ATOM_ITERM* buf_in = buf->add_input_term(DB_CLKBUF_IN);
    CDB_ATOM_OTERM* buf_out = buf->add_output_term(DB_CLKBUF_OUT, 0, buf_path);
    if (buf_in && q) buf_in->insert_fanin(q);

    int connected = 0;
    for (CDB_ATOM_NODE* r : registers) {
        CDB_ATOM_ITERM* clear = r->get_input_term_by_type(DB_CLEAR);
        // A clear that already has a source is kept, and its register is not counted. A clear term
        // without a source is reused, and a missing one is added.
        if (clear && clear->get_source()) continue;
        if (!clear) clear = r->add_input_term(DB_CLEAR);
        if (!clear || !buf_out) continue;
        clear->insert_fanin(buf_out);
        clear->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        ++connected;
    }
    // Zero is not an error: it means no register took the reset.
    return connected;
}
