// The edit wrapper: every operation changes the netlist and hands the change
// to the change log before or after it, as each operation states, and logs
// nothing while logging is off.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_cdb_interface.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::RUVE_LOG_SPY;

// Asking twice for one path gives the same object, which lets the tests compare names by pointer.
HDB_INSTANCE_NAME* cdb_name_of(const std::string& path) { return hdb_get_current_name_mgr()->get_or_create_name(path); }

// Builds an atom, sets it up, names it and adds it to the netlist, in that order; the extra
// arguments go to the constructor of T. The atom is already in the list on return, so a caller
// must not add it again.
template <class T, class... ARGS>
T* new_atom(CDB_ATOM_NETLIST* netlist, const std::string& name, ARGS&&... args) {
    T* node = mem_new_wrapper<T>(__FILE__, std::forward<ARGS>(args)...);
    node->setup();
    node->set_instance_name(cdb_name_of(name));
    netlist->add_atom(node);
    return node;
}

// A small netlist with a term of every kind the wrapper edits:
//   a, b   dorrel LUT cells with a COMB_OUT (a drives c.A and d.A)
//   c      dorrel LUT cell: A <- a, B tied GND, C open
//   d      dorrel LUT cell: A <- a; a second output (SUM_OUT) with no fanout
//   mac    a MAC multiplier
//   ram    a poma RAM block with three address inputs
// and a boundary-port manager with one partition holding d.
struct CDB_FIXTURE {
    // Netlist and manager live by value in the fixture, so each fixture starts from the same state
    // and the plain pointers below are valid only as long as it lives. An edit that frees a term,
    // such as replacing c's input A, also leaves the matching pointer here dangling.
    CDB_ATOM_NETLIST netlist;
    BPM_BOUNDARY_PORT_MANAGER bpm;
    CDB_ATOM_NODE* a;
    CDB_ATOM_NODE* b;
    CDB_ATOM_NODE* c;
    CDB_ATOM_NODE* d;
    CDB_ATOM_NODE* mac;
    CDB_ATOM_NODE* ram;
    CDB_ATOM_ITERM* c_a;
    CDB_ATOM_ITERM* c_b;
    CDB_ATOM_ITERM* c_c;
    CDB_ATOM_ITERM* d_a;
    int partition;

    // Builds the terms first, then the connections, then the partition data, because each stage
    // refers to objects of the one before. After it, a's output has two fanouts (c.A and d.A), a
    // number on which several tests rely.
    CDB_FIXTURE() {
        a = new_atom<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "wrap|a", false);
        b = new_atom<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "wrap|b", false);
        c = new_atom<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "wrap|c", false);
        d = new_atom<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "wrap|d", false);
        mac = new_atom<CDB_ATOM_MAC_MULT>(&netlist, "wrap|mac");
        ram = new_atom<CDB_ATOM_POMA_EC>(&netlist, "wrap|ram", cdb_name_of("wrap|ram"));
        // Only the four LUT cells get a COMB_OUT here, so out() is meant for a, b, c and d and not
        // for the MAC or the RAM.
        for (CDB_ATOM_NODE* n : {a, b, c, d}) n->add_output_term(DB_COMB_OUT, 0, n->get_instance_name());
        d->add_output_term(DB_SUM_OUT, 0, cdb_name_of("wrap|d~sum"));
        c_a = c->add_input_term(DB_DATA_A);
        c_b = c->add_input_term(DB_DATA_B);
        // Left without a source or a tie on purpose: it is the open term on which the tests
        // connect, tie and disconnect.
        c_c = c->add_input_term(DB_DATA_C);
        d_a = d->add_input_term(DB_DATA_A);
        c_a->insert_fanin(out(a));
        d_a->insert_fanin(out(a));
        c_b->set_gnd();
        // 0x96 sets bits 1, 2, 4 and 7, the parity of three inputs. The mask cases write other
        // values, so that a change shows in the fingerprint.
        c->set_lutmask(CDB_LUTMASK(3, 0x96), false);
        // The address inputs share one port type and differ by their index 0 to 2, which makes
        // them unordered terms, placed behind the fixed slots.
        for (unsigned short i = 0; i < 3; ++i) ram->add_input_term(DB_RAM_ADDRESS_A, i);
        partition = bpm.add_partition("wrap_part", 1, false);
        // Two ports with the ids 0 and 1: id 0 goes to d's input A and id 1 to d's output. The
        // tests for moving and clearing ids start from these two.
        bpm.add_boundary_port(cdb_name_of("wrap|bp0")->get_id(), true, 0);
        bpm.add_boundary_port(cdb_name_of("wrap|bp1")->get_id(), false, 0);
        bpm.set_atom_partition_id(d->get_id(), partition);
        bpm.set_iterm_boundary_port_id(d_a, 0);
        bpm.set_oterm_boundary_port_id(out(d), 1);
    }

    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* n) { return n->get_output_term_by_type(DB_COMB_OUT); }

    // Position of an atom in the node list (names atoms independently of
    // their ids, which differ between fixtures).
    int index_of(const CDB_ATOM_NODE* n) const {
        int i = 0;
        for (const CDB_ATOM_NODE* m : netlist) {
            if (m == n) return i;
            ++i;
        }
        return -1;
    }

    // Everything the wrapper can change, as text.
    std::string fingerprint() const {
        std::ostringstream s;
        for (const CDB_ATOM_NODE* n : netlist) {
            s << "atom " << index_of(n) << " bits " << n->get_bits() << " mask " << n->get_lutmask(0).get_num_inputs()
              << ":" << n->get_lutmask_value() << ":" << n->get_lutmask_flag() << " carry "
              << n->get_carry_lutmask().get_value() << ":" << n->get_carry_lutmask_flag() << "\n";
            for (const CDB_ATOM_ITERM* t : n->get_input_terms()) {
                // Term lists can have holes, for example at a fixed slot that was never filled. A
                // hole is printed too, so that a term moving from one position to another changes
                // the text.
                if (!t) {
                    s << "  in -\n";
                    continue;
                }
                s << "  in " << t->get_port_type() << "[" << t->get_unordered_index() << "]@" << t->get_position()
                  << " conn " << t->is_connected() << " inv " << t->is_inverted() << " src ";
                if (t->get_source())
                    s << index_of(t->get_source()->get_my_node()) << ":" << t->get_source()->get_port_type();
                else
                    s << "none";
                s << " glob " << t->get_global_type() << " use";
                for (const uint16_t* u = t->begin_usage(); u != t->end_usage(); ++u) s << " " << *u;
                s << " chains";
                // The chain types come from the term itself, so settings on chains other than
                // DB_PAD_TO_CORE show up as well. The local c hides the fixture's atom c inside
                // this loop.
                for (int type : t->get_delay_chain_types()) {
                    const CDB_DELAY_CHAIN_SETTING& c = t->get_delay_chain(DB_DELAY_CHAIN_TYPE(type));
                    s << " " << type << ":" << c.connected << c.use_index << c.user << c.index;
                }
                s << " bp " << bpm.get_iterm_boundary_port_id(t) << "\n";
            }
            for (const CDB_ATOM_OTERM* o : n->get_output_terms()) {
                if (!o) {
                    s << "  out -\n";
                    continue;
                }
                s << "  out " << o->get_port_type() << "[" << o->get_index() << "] name "
                  << (o->get_instance_name() ? o->get_instance_name()->get_hpath_to_root() : std::string("-"))
                  << " fanout " << o->get_number_of_fanout() << " bp " << bpm.get_oterm_boundary_port_id(o) << "\n";
            }
            // The casts select the extra state by class: an atom that is neither a MAC nor a RAM
            // prints nothing more. Slices appear by their count and the reconfiguration info only
            // as present or absent, so a change inside either would not show.
            if (const CDB_ATOM_MAC* m = dynamic_cast<const CDB_ATOM_MAC*>(n)) {
                for (const auto& e : m->get_input_port_infos())
                    s << "  mac in " << e.first << " " << e.second.clock << "/" << e.second.clear << "/"
                      << e.second.width << "\n";
                for (const auto& e : m->get_output_port_infos())
                    s << "  mac out " << e.first << " " << e.second.clock << "/" << e.second.clear << "/"
                      << e.second.width << "\n";
            }
            if (const CDB_ATOM_RAM* r = dynamic_cast<const CDB_ATOM_RAM*>(n)) {
                s << "  ram content";
                for (unsigned i = 0; i < r->get_content().size(); ++i) s << r->get_content().get(i);
                s << " slices " << r->get_slice_infos().size() << " reconfig " << (r->get_reconfig_info() != nullptr)
                  << "\n";
            }
        }
        return s.str();
    }
};

// Which netlist state a log call must see: the one before the edit or the one after it. A removal,
// for instance, is logged BEFORE, while the old source can still be read from the term.
enum WHEN { BEFORE, AFTER };

struct EXPECTED_CALL {
    const char* name;  // null ends the list
    WHEN when;
};

using CDB_F = CDB_FIXTURE;
using W = RUVE_CDB_INTERFACE;

// A table of plain structs with function pointers (captureless lambdas), so
// that the table compiles fast.
struct CDB_CASE {
    const char* what;
    void (*edit)(CDB_F&, W&);
    EXPECTED_CALL calls[3];  // while logging, in order
    bool changes;            // the edit changes the netlist
    const char* error;       // the internal error while logging, or null
    // Runs directly on the fixture, past the wrapper, so what it does is neither logged nor
    // counted as part of the change. Operations that clear something need it where the fixture has
    // nothing to clear.
    void (*prepare)(CDB_F&) = nullptr;  // set-up before the "before" state, or null
};

// Counts up to the first null name. The bound is tested first, because a row that uses all three
// entries has no terminator.
size_t call_count(const CDB_CASE& c) {
    size_t n = 0;
    while (n < 3 && c.calls[n].name) ++n;
    return n;
}

// Wraps the single message of a row in a list, so that a row without one compares equal to an
// empty capture.
std::vector<std::string> expected_errors(const CDB_CASE& c) {
    return c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
}

const CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM GLOBAL_CLOCK = CDB_GLOBAL_TYPE_GLOBAL_CLOCK;
// Both texts are recognised again by their wording in the test with logging switched off, which
// drops them from the expected errors. A change of wording must be carried over to the search
// there.
constexpr const char* BIT_ERROR = "This function is not yet implemented and should never have to be logged";
constexpr const char* RAM_ERROR = "This function is not implemented and should not be required";

// The rows hold distinctions that are easy to break. Disconnecting an open term to open logs
// nothing, but disconnecting it to VCC logs a removal and an addition, whereas set_gnd on an open
// term logs no removal. A term tied to GND counts as connected for set_vcc. When a tied term is
// edited, the constant is logged as a connection of its own.
const CDB_CASE CASES[] = {
    // Connections and constant ties.
    {"insert_fanin", [](CDB_F& f, W& w) { w.fsyn_insert_fanin(f.c_c, CDB_F::out(f.b)); },
     {{"log_add_connection", BEFORE}}, true, {}},
    {"insert_fanout", [](CDB_F& f, W& w) { w.fsyn_insert_fanout(CDB_F::out(f.b), f.c_c); },
     {{"log_add_connection", BEFORE}}, true, {}},
    {"disconnect open, connected", [](CDB_F& f, W& w) { w.fsyn_disconnect_from_source(f.c_a, CDB_NET_ITERM::CONNECT_OPEN); },
     {{"log_remove_connection", BEFORE}}, true, {}},
    {"disconnect to GND, connected", [](CDB_F& f, W& w) { w.fsyn_disconnect_from_source(f.c_a, CDB_NET_ITERM::CONNECT_GND); },
     {{"log_remove_connection", BEFORE}, {"log_add_connection:GND", BEFORE}}, true, {}},
    {"disconnect to VCC, open term", [](CDB_F& f, W& w) { w.fsyn_disconnect_from_source(f.c_c, CDB_NET_ITERM::CONNECT_VCC); },
     {{"log_remove_connection", BEFORE}, {"log_add_connection:VCC", BEFORE}}, true, {}},
    {"disconnect open, open term", [](CDB_F& f, W& w) { w.fsyn_disconnect_from_source(f.c_c, CDB_NET_ITERM::CONNECT_OPEN); },
     {}, false, {}},
    {"set_gnd, connected", [](CDB_F& f, W& w) { w.fsyn_set_gnd(f.c_a); },
     {{"log_remove_connection", BEFORE}, {"log_store_node_info", AFTER}, {"log_add_connection:GND", AFTER}}, true, {}},
    {"set_gnd, open term", [](CDB_F& f, W& w) { w.fsyn_set_gnd(f.c_c); },
     {{"log_store_node_info", AFTER}, {"log_add_connection:GND", AFTER}}, true, {}},
    {"set_vcc, connected", [](CDB_F& f, W& w) { w.fsyn_set_vcc(f.c_a); },
     {{"log_remove_connection", BEFORE}, {"log_store_node_info", AFTER}, {"log_add_connection:VCC", AFTER}}, true, {}},
    {"set_vcc, tied to GND", [](CDB_F& f, W& w) { w.fsyn_set_vcc(f.c_b); },
     {{"log_remove_connection", BEFORE}, {"log_store_node_info", AFTER}, {"log_add_connection:VCC", AFTER}}, true, {}},
    {"set_logical_gnd", [](CDB_F& f, W& w) { w.fsyn_set_logical_gnd(f.c_c); }, {{"log_set_logical_gnd", AFTER}}, true, {}},
    {"set_logical_vcc", [](CDB_F& f, W& w) { w.fsyn_set_logical_vcc(f.c_a); }, {{"log_set_logical_vcc", AFTER}}, true, {}},
    {"adopt_fanouts", [](CDB_F& f, W& w) { w.fsyn_adopt_fanouts(CDB_F::out(f.b), CDB_F::out(f.a), false); },
     {{"log_adopt_fanouts", BEFORE}}, true, {}},
    // Terminals.
    {"create_new_iterm", [](CDB_F& f, W& w) { w.fsyn_create_new_iterm(nullptr, nullptr, f.c, DB_DATA_D, 0); },
     {{"log_create_iterm", AFTER}}, true, {}},
    {"set_input_term_by_type_and_create_if_necessary",
     [](CDB_F& f, W& w) {
         // The term is created directly on the atom, so no record comes from that step; the
         // wrapper only places it, and the row expects no log call for the placement.
         CDB_ATOM_ITERM* t = f.c->create_input_term(nullptr, DB_DATA_E);
         w.fsyn_set_input_term_by_type_and_create_if_necessary(f.c, t, DB_DATA_E, 0);
     },
     {}, true, {}},
    {"create_new_oterm", [](CDB_F& f, W& w) { w.fsyn_create_new_oterm(nullptr, nullptr, f.b, DB_SUM_OUT, cdb_name_of("wrap|b~s")); },
     {{"log_create_oterm", AFTER}}, true, {}},
    {"replace_input_term_by_type", [](CDB_F& f, W& w) { w.fsyn_replace_input_term_by_type(f.c, nullptr, DB_DATA_A); },
     {{"log_replace_input_term_by_type", BEFORE}}, true, {}},
    {"remove_unordered_fanout_term", [](CDB_F& f, W& w) { w.fsyn_remove_unordered_fanout_term(f.d, DB_SUM_OUT, 0); },
     {{"log_remove_unordered_fanout_term", BEFORE}}, true, {}},
    {"remove_unordered_fanout_term, absent", [](CDB_F& f, W& w) { w.fsyn_remove_unordered_fanout_term(f.b, DB_SUM_OUT, 3); },
     {{"log_remove_unordered_fanout_term", BEFORE}}, false, {}},
    {"set_instance_name", [](CDB_F& f, W& w) { w.fsyn_set_instance_name(CDB_F::out(f.b), cdb_name_of("wrap|renamed")); },
     {{"log_set_instance_name", BEFORE}}, true, {}},
    // Terminal properties.
    {"set_iterm_properties", [](CDB_F& f, W& w) { w.fsyn_set_iterm_properties(f.c_a, true, GLOBAL_CLOCK, DB_PAD_TO_CORE, true, true, 3, false); },
     {{"log_set_iterm_properties", BEFORE}}, true, {}},
    {"set_iterm_properties, unchanged", [](CDB_F& f, W& w) { w.fsyn_set_iterm_properties(f.c_a, false, CDB_GLOBAL_TYPE_NONE, DB_PAD_TO_CORE, false, false, 7, false); },
     {}, false, {}},
    {"set_iterm_properties, un-invert a GND tie", [](CDB_F& f, W& w) { w.fsyn_set_iterm_properties(f.c_b, false, CDB_GLOBAL_TYPE_NONE, DB_PAD_TO_CORE, false, false, 0, false); },
     {{"log_set_iterm_properties", BEFORE}, {"log_store_node_info", BEFORE}, {"log_add_connection:VCC", BEFORE}}, true, {}},
    {"set_iterm_properties, other chain", [](CDB_F& f, W& w) { w.fsyn_set_iterm_properties(f.c_a, false, CDB_GLOBAL_TYPE_NONE, DB_DELAY_CHAIN_TYPE(3), true, true, 2, true); },
     {{"log_set_iterm_properties", BEFORE}}, true, {"chain_type == ::DB_PAD_TO_CORE"}},
    {"set_invert", [](CDB_F& f, W& w) { w.fsyn_set_invert(f.c_a); }, {{"log_set_invert", BEFORE}}, true, {}},
    {"clear_invert", [](CDB_F& f, W& w) { w.fsyn_clear_invert(f.c_b); }, {{"log_clear_invert", BEFORE}}, true, {}},
    {"set_global", [](CDB_F& f, W& w) { w.fsyn_set_global(f.c_a, GLOBAL_CLOCK); }, {{"log_set_global", BEFORE}}, true, {}},
    {"clear_global", [](CDB_F& f, W& w) { w.fsyn_clear_global(f.c_a); }, {{"log_clear_global", BEFORE}}, true, {},
     [](CDB_F& f) { f.c_a->set_global_type(CDB_GLOBAL_TYPE_SIDE_CLOCK); }},
    {"set_usage_as", [](CDB_F& f, W& w) { w.fsyn_set_usage_as(f.c_a, DB_DATA_E); }, {{"log_set_usage_as", AFTER}}, true, {}},
    {"clear_usage_as", [](CDB_F& f, W& w) { w.fsyn_clear_usage_as(f.c_a, DB_DATA_A); }, {{"log_clear_usage_as", BEFORE}}, true, {}},
    {"reset_delay_chain", [](CDB_F& f, W& w) { w.fsyn_reset_delay_chain(f.c_a, DB_PAD_TO_CORE); },
     {{"log_reset_delay_chain", BEFORE}}, true, {},
     [](CDB_F& f) { f.c_a->set_connected_to_delay_chain(DB_PAD_TO_CORE, true); }},
    {"set_connected_to_delay_chain", [](CDB_F& f, W& w) { w.fsyn_set_connected_to_delay_chain(f.c_a, DB_PAD_TO_CORE, true); },
     {{"log_set_connected_to_delay_chain", BEFORE}}, true, {}},
    {"set_delay_chain_index", [](CDB_F& f, W& w) { w.fsyn_set_delay_chain_index(f.c_a, DB_PAD_TO_CORE, 5); },
     {{"log_set_delay_chain_index", BEFORE}}, true, {}},
    {"set_user_delay_chain", [](CDB_F& f, W& w) { w.fsyn_set_user_delay_chain(f.c_a, DB_PAD_TO_CORE, true); },
     {{"log_set_user_delay_chain", BEFORE}}, true, {}},
    // LUT masks.
    {"set_lutmask", [](CDB_F& f, W& w) { w.fsyn_set_lutmask(f.c, CDB_LUTMASK(3, 0x80), false); },
     {{"log_set_lutmask", AFTER}}, true, {}},
    {"set_lutmask growing input F", [](CDB_F& f, W& w) { w.fsyn_set_lutmask(f.b, CDB_LUTMASK(6, 0xFFFFFFFF00000000ull), false); },
     {{"log_create_iterm", AFTER}, {"log_set_lutmask", AFTER}}, true, {}},
    {"set_sum_lutmask", [](CDB_F& f, W& w) { w.fsyn_set_sum_lutmask(f.c, CDB_LUTMASK(3, 0x17), true); },
     {{"log_set_sum_lutmask", AFTER}}, true, {}},
    {"set_carry_lutmask", [](CDB_F& f, W& w) { w.fsyn_set_carry_lutmask(f.c, CDB_LUTMASK(3, 0xE8), true); },
     {{"log_set_carry_lutmask", AFTER}}, true, {}},
    // MAC ports.
    {"set_input_port_clock", [](CDB_F& f, W& w) { w.fsyn_set_input_port_clock(f.mac, DB_DATA_A, 1); },
     {{"log_set_input_port_clock", AFTER}}, true, {}},
    {"set_input_port_clear", [](CDB_F& f, W& w) { w.fsyn_set_input_port_clear(f.mac, DB_DATA_B, 2); },
     {{"log_set_input_port_clear", AFTER}}, true, {}},
    {"set_input_port_width", [](CDB_F& f, W& w) { w.fsyn_set_input_port_width(f.mac, DB_DATA_A, 18); },
     {{"log_set_input_port_width", AFTER}}, true, {}},
    {"set_output_port_clock", [](CDB_F& f, W& w) { w.fsyn_set_output_port_clock(f.mac, DB_DATA_OUT, 0); },
     {{"log_set_output_port_clock", AFTER}}, true, {}},
    {"set_output_port_clear", [](CDB_F& f, W& w) { w.fsyn_set_output_port_clear(f.mac, DB_DATA_OUT, 3); },
     {{"log_set_output_port_clear", AFTER}}, true, {}},
    // RAM blocks: changed, never logged.
    {"set_content", [](CDB_F& f, W& w) { w.fsyn_set_content(f.ram, VTL_BOOL_VECTOR(8, true)); }, {}, true, {RAM_ERROR}},
    {"set_slice_info", [](CDB_F& f, W& w) { w.fsyn_set_slice_info(f.ram, CDB_F::out(f.a), CDB_RAM_SLICE_INFO()); }, {}, true, {RAM_ERROR}},
    {"on_reconfig",
     [](CDB_F& f, W& w) {
         // The fingerprint tells only whether the RAM has reconfiguration info, so going from none
         // to some is the change this row can detect.
         CDB_RECONFIG_INFO info("wrap.mif");
         w.fsyn_on_reconfig(f.ram, &info);
     },
     {}, true, {RAM_ERROR}},
    // Boundary ports.
    {"set_boundary_port_id", [](CDB_F& f, W& w) { w.fsyn_set_boundary_port_id(&f.bpm, f.c_a, 1); },
     {{"log_set_boundary_port_id", BEFORE}}, true, {}},
    {"set_boundary_port_id -1 with an id", [](CDB_F& f, W& w) { w.fsyn_set_boundary_port_id(&f.bpm, f.d_a, -1); },
     {{"log_disconnect_boundary_port_id", BEFORE}}, true, {}},
    {"set_boundary_port_id -1 without an id", [](CDB_F& f, W& w) { w.fsyn_set_boundary_port_id(&f.bpm, f.c_a, -1); },
     {}, false, {}},
    {"move_boundary_port_id", [](CDB_F& f, W& w) { w.fsyn_move_boundary_port_id(&f.bpm, CDB_F::out(f.d), CDB_F::out(f.b)); },
     {{"log_move_boundary_port_id", BEFORE}}, true, {}},
    {"ignore_partition_bp_info", [](CDB_F& f, W& w) { w.fsyn_ignore_partition_bp_info(&f.bpm, f.partition); },
     {{"log_ignore_partition_bp_info", BEFORE}}, true, {}},
    // Atom flag bits: changed; the log has no record and reports.
    {"set_bit", [](CDB_F& f, W& w) { w.fsyn_set_bit(f.c, CDB_ATOM_BITS_ENUM(12)); }, {{"log_set_bit", AFTER}}, true, {BIT_ERROR}},
    {"clear_bit", [](CDB_F& f, W& w) { w.fsyn_clear_bit(f.c, CDB_ATOM_BITS_ENUM(12)); }, {{"log_clear_bit", AFTER}},
     true, {BIT_ERROR}, [](CDB_F& f) { f.c->set_bit(CDB_ATOM_BITS_ENUM(12)); }},
    // Forwarders: no netlist change.
    {"log_insert_atom", [](CDB_F& f, W& w) { w.log_insert_atom(f.b, f.a, true); }, {{"log_insert_atom", BEFORE}}, false, {}},
    {"log_delete_atom", [](CDB_F& f, W& w) { w.log_delete_atom(f.b); }, {{"log_delete_atom", BEFORE}}, false, {}},
    {"log_duplicate_oterm", [](CDB_F& f, W& w) { w.log_duplicate_oterm(f.a, nullptr, DB_COMB_OUT, nullptr); },
     {{"log_duplicate_oterm", BEFORE}}, false, {}},
    {"log_copy_oterm_assignment", [](CDB_F& f, W& w) { w.log_copy_oterm_assignment(f.a->get_instance_name(), f.b->get_instance_name()); },
     {{"log_copy_oterm_timing_assignments", BEFORE}}, false, {}},
    {"log_clear_atom_constraints", [](CDB_F& f, W& w) { w.log_clear_atom_constraints(f.a); }, {}, false, {}},
    {"log_copy_atom_location_constraints", [](CDB_F& f, W& w) { w.log_copy_atom_location_constraints(f.a, f.b); }, {}, false, {}},
};

using ruve_test::error_texts;

// Runs one case on a fresh fixture; returns the netlist state after the edit.
struct RUN {
    std::string before;
    std::string after;
    std::vector<RUVE_LOG_SPY::CALL> calls;
    std::vector<std::string> errors;
    std::vector<std::string> problems;
};

// Two ways of having no log: NOT_LOGGING builds the wrapper with logging off, while
// LOGGING_DISABLED builds it with logging on and turns it off before the edit. Both must behave
// alike.
enum CDB_MODE { LOGGING, NOT_LOGGING, LOGGING_DISABLED };

// The order of the steps matters. The probe is set before the edit, so that each log call records
// the state it saw; prepare runs before the first fingerprint, so that its effect belongs to the
// "before" state; the second fingerprint follows the edit at once.
RUN run_case(const CDB_CASE& c, CDB_MODE mode) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    spy.probe = [&f] { return f.fingerprint(); };
    RUVE_CDB_INTERFACE wrapper(mode != NOT_LOGGING, &spy);
    if (mode == LOGGING_DISABLED) wrapper.disable_log_operations();
    if (c.prepare) c.prepare(f);
    RUN run;
    run.before = f.fingerprint();
    {
        // The capture covers the edit alone, so messages raised by the set-up or by the
        // consistency check afterwards do not mix with the operation's own errors.
        MSG_CAPTURE capture;
        c.edit(f, wrapper);
        run.errors = error_texts(capture);
    }
    run.after = f.fingerprint();
    run.calls = spy.calls;
    run.problems = f.netlist.verify();
    return run;
}

// Checks each row in full: the netlist stays consistent, it changes or not as stated, and each log
// call comes in the expected order and sees the expected state. For set_gnd on a connected term
// the removal must see the old text, and the two calls after it the new one.
TEST(RuveCdbInterface, EveryOperationChangesTheNetlistAndLogsBeforeOrAfterAsStated) {
    for (const CDB_CASE& c : CASES) {
        SCOPED_TRACE(c.what);
        const RUN run = run_case(c, LOGGING);
        EXPECT_TRUE(run.problems.empty()) << (run.problems.empty() ? "" : run.problems.front());
        if (c.changes)
            EXPECT_NE(run.before, run.after);
        else
            EXPECT_EQ(run.before, run.after);
        // A fatal check, since the loop below indexes both lists with the same counter. It ends
        // the whole test, so the rows after a failing one are not run.
        ASSERT_EQ(run.calls.size(), call_count(c));
        for (size_t i = 0; i < call_count(c); ++i) {
            EXPECT_EQ(run.calls[i].name, c.calls[i].name) << "call " << i;
            // The state that the spy recorded must equal one of the two end states exactly. A call
            // made halfway through an edit of several steps would match neither and fail here.
            EXPECT_EQ(run.calls[i].state, c.calls[i].when == BEFORE ? run.before : run.after)
                << "call " << i << " (" << c.calls[i].name << ") should see the netlist "
                << (c.calls[i].when == BEFORE ? "before" : "after") << " the change";
        }
        EXPECT_EQ(run.errors, expected_errors(c));
    }
}

// What each operation hands to the log: the operation's arguments, in order,
// as the terms and atoms were at the call.  Plain structs with function
// pointers again.
struct ARG_CASE {
    const char* what;
    void (*edit)(CDB_F&, W&);
    std::vector<std::string> (*expected)(CDB_F&);  // "name(args)" per call
};

template <class V>
std::string D(const V& v) {
    // Uses the spy's own formatter, so expected and recorded arguments are written alike and the
    // comparison can be one of plain strings.
    return RUVE_LOG_SPY::describe(v);
}

// Joins the arguments in the form the test gives to the recorded calls: "log_set_global" with "x"
// and "y" becomes "log_set_global(x, y)", and an empty list gives "name()".
std::string call(const std::string& name, std::initializer_list<std::string> args) {
    std::string s = name + "(";
    bool first = true;
    for (const std::string& a : args) {
        s += (first ? "" : ", ") + a;
        first = false;
    }
    return s + ")";
}

// The words the spy writes for boolean arguments, used where a row expects a flag.
constexpr const char* T = "true";
constexpr const char* FALSE_ = "false";

// The rows fix the order of arguments in each record. Inserting a fanin and inserting a fanout
// take their terms in opposite order, yet both must log the driver first and the driven term
// second. Port and chain types are expected as integers.
const ARG_CASE ARG_CASES[] = {
    {"insert_fanin", [](CDB_F& f, W& w) { w.fsyn_insert_fanin(f.c_c, CDB_F::out(f.b)); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_add_connection", {D(CDB_F::out(f.b)), D(f.c_c)})}; }},
    {"insert_fanout", [](CDB_F& f, W& w) { w.fsyn_insert_fanout(CDB_F::out(f.b), f.c_c); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_add_connection", {D(CDB_F::out(f.b)), D(f.c_c)})}; }},
    {"disconnect to VCC", [](CDB_F& f, W& w) { w.fsyn_disconnect_from_source(f.c_a, CDB_NET_ITERM::CONNECT_VCC); },
     [](CDB_F& f) {
         // Both records name the driven term only. The constant is part of the call's name, so
         // there is no source argument to compare.
         return std::vector<std::string>{call("log_remove_connection", {D(f.c_a)}),
                                         call("log_add_connection:VCC", {D(f.c_a)})};
     }},
    {"set_gnd", [](CDB_F& f, W& w) { w.fsyn_set_gnd(f.c_a); },
     [](CDB_F& f) {
         // The middle record concerns the atom c that owns the term, while the removal and the new
         // tie concern the term itself.
         return std::vector<std::string>{call("log_remove_connection", {D(f.c_a)}),
                                         call("log_store_node_info", {D(f.c)}),
                                         call("log_add_connection:GND", {D(f.c_a)})};
     }},
    {"adopt_fanouts", [](CDB_F& f, W& w) { w.fsyn_adopt_fanouts(CDB_F::out(f.b), CDB_F::out(f.a), true); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_adopt_fanouts", {D(CDB_F::out(f.b)), D(CDB_F::out(f.a)), T})};
     }},
    {"create_new_iterm", [](CDB_F& f, W& w) { w.fsyn_create_new_iterm(nullptr, nullptr, f.ram, DB_RAM_ADDRESS_A, 5); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_create_iterm", {D(f.ram), D(int(DB_RAM_ADDRESS_A)), "5"})}; }},
    {"create_new_oterm", [](CDB_F& f, W& w) { w.fsyn_create_new_oterm(nullptr, nullptr, f.b, DB_SUM_OUT, cdb_name_of("wrap|b~s")); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_create_oterm", {D(f.b), D(int(DB_SUM_OUT)), "wrap|b~s"})};
     }},
    {"replace_input_term_by_type", [](CDB_F& f, W& w) { w.fsyn_replace_input_term_by_type(f.c, nullptr, DB_DATA_B); },
     [](CDB_F& f) {
         // The missing replacement must arrive in the log as a null pointer, which the spy writes
         // as "null"; the port type then is the only hint at which term goes away.
         return std::vector<std::string>{call("log_replace_input_term_by_type", {D(f.c), "null", D(int(DB_DATA_B))})};
     }},
    {"remove_unordered_fanout_term", [](CDB_F& f, W& w) { w.fsyn_remove_unordered_fanout_term(f.d, DB_SUM_OUT, 0); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_remove_unordered_fanout_term", {D(f.d), D(int(DB_SUM_OUT)), "0"})};
     }},
    {"set_instance_name", [](CDB_F& f, W& w) { w.fsyn_set_instance_name(CDB_F::out(f.b), cdb_name_of("wrap|renamed")); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_instance_name", {D(CDB_F::out(f.b)), "wrap|renamed"})}; }},
    {"set_iterm_properties",
     [](CDB_F& f, W& w) { w.fsyn_set_iterm_properties(f.c_a, true, GLOBAL_CLOCK, DB_PAD_TO_CORE, true, false, 3, true); },
     [](CDB_F& f) {
         // Eight arguments in the order of the wrapper's parameters. The flags are mixed (true,
         // then false, and true at the end), so that exchanging two neighbouring ones would show.
         return std::vector<std::string>{call("log_set_iterm_properties",
                                              {D(f.c_a), T, D(int(GLOBAL_CLOCK)), D(int(DB_PAD_TO_CORE)), T,
                                               FALSE_, "3", T})};
     }},
    {"set_global", [](CDB_F& f, W& w) { w.fsyn_set_global(f.c_a, GLOBAL_CLOCK); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_global", {D(f.c_a), D(int(GLOBAL_CLOCK))})}; }},
    {"set_usage_as", [](CDB_F& f, W& w) { w.fsyn_set_usage_as(f.c_a, DB_DATA_E); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_usage_as", {D(f.c_a), D(int(DB_DATA_E))})}; }},
    {"clear_usage_as", [](CDB_F& f, W& w) { w.fsyn_clear_usage_as(f.c_a, DB_DATA_A); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_clear_usage_as", {D(f.c_a), D(int(DB_DATA_A))})}; }},
    {"reset_delay_chain", [](CDB_F& f, W& w) { w.fsyn_reset_delay_chain(f.c_a, DB_DELAY_CHAIN_TYPE(3)); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_reset_delay_chain", {D(f.c_a), "3"})}; }},
    {"set_connected_to_delay_chain", [](CDB_F& f, W& w) { w.fsyn_set_connected_to_delay_chain(f.c_a, DB_PAD_TO_CORE, true); },
     [](CDB_F& f) {
         return std::vector<std::string>{
             call("log_set_connected_to_delay_chain", {D(f.c_a), D(int(DB_PAD_TO_CORE)), T})};
     }},
    {"set_delay_chain_index", [](CDB_F& f, W& w) { w.fsyn_set_delay_chain_index(f.c_a, DB_PAD_TO_CORE, 5); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_set_delay_chain_index", {D(f.c_a), D(int(DB_PAD_TO_CORE)), "5"})};
     }},
    {"set_user_delay_chain", [](CDB_F& f, W& w) { w.fsyn_set_user_delay_chain(f.c_a, DB_PAD_TO_CORE, true); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_set_user_delay_chain", {D(f.c_a), D(int(DB_PAD_TO_CORE)), T})};
     }},
    {"set_lutmask growing input F",
     [](CDB_F& f, W& w) { w.fsyn_set_lutmask(f.b, CDB_LUTMASK(6, 0xFFFFFFFF00000000ull), true); },
     [](CDB_F& f) {
         // The mask needs input F, which b lacks, so the term's creation is logged first, with
         // index 0, and the mask after it. Replaying the records in this order finds the input in
         // place when the mask arrives.
         return std::vector<std::string>{
             call("log_create_iterm", {D(f.b), D(int(DB_DATA_F)), "0"}),
             call("log_set_lutmask", {D(f.b), D(CDB_LUTMASK(6, 0xFFFFFFFF00000000ull)), T})};
     }},
    {"set_sum_lutmask", [](CDB_F& f, W& w) { w.fsyn_set_sum_lutmask(f.c, CDB_LUTMASK(3, 0x17), true); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_sum_lutmask", {D(f.c), D(CDB_LUTMASK(3, 0x17)), T})}; }},
    {"set_carry_lutmask", [](CDB_F& f, W& w) { w.fsyn_set_carry_lutmask(f.c, CDB_LUTMASK(3, 0xE8), false); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_set_carry_lutmask", {D(f.c), D(CDB_LUTMASK(3, 0xE8)), FALSE_})};
     }},
    {"set_input_port_clear", [](CDB_F& f, W& w) { w.fsyn_set_input_port_clear(f.mac, DB_DATA_B, 2); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_input_port_clear", {D(f.mac), D(int(DB_DATA_B)), "2"})}; }},
    {"set_input_port_width", [](CDB_F& f, W& w) { w.fsyn_set_input_port_width(f.mac, DB_DATA_A, 18); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_input_port_width", {D(f.mac), D(int(DB_DATA_A)), "18"})}; }},
    {"set_output_port_clock", [](CDB_F& f, W& w) { w.fsyn_set_output_port_clock(f.mac, DB_DATA_OUT, 3); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_set_output_port_clock", {D(f.mac), D(int(DB_DATA_OUT)), "3"})};
     }},
    {"set_boundary_port_id", [](CDB_F& f, W& w) { w.fsyn_set_boundary_port_id(&f.bpm, f.c_a, 1); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_set_boundary_port_id", {D(f.c_a), "1"})}; }},
    {"set_boundary_port_id -1", [](CDB_F& f, W& w) { w.fsyn_set_boundary_port_id(&f.bpm, f.d_a, -1); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_disconnect_boundary_port_id", {D(f.d_a)})}; }},
    {"move_boundary_port_id", [](CDB_F& f, W& w) { w.fsyn_move_boundary_port_id(&f.bpm, CDB_F::out(f.d), CDB_F::out(f.b)); },
     [](CDB_F& f) {
         // Source first, destination second, as in the wrapper's own call.
         return std::vector<std::string>{call("log_move_boundary_port_id", {D(CDB_F::out(f.d)), D(CDB_F::out(f.b))})};
     }},
    {"ignore_partition_bp_info", [](CDB_F& f, W& w) { w.fsyn_ignore_partition_bp_info(&f.bpm, f.partition); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_ignore_partition_bp_info", {D(f.partition)})}; }},
    {"log_insert_atom", [](CDB_F& f, W& w) { w.log_insert_atom(f.b, f.a, true); },
     [](CDB_F& f) { return std::vector<std::string>{call("log_insert_atom", {D(f.b), D(f.a), T})}; }},
    {"log_duplicate_oterm", [](CDB_F& f, W& w) { w.log_duplicate_oterm(f.a, f.b, DB_COMB_OUT, cdb_name_of("wrap|dup")); },
     [](CDB_F& f) {
         return std::vector<std::string>{call("log_duplicate_oterm", {D(f.a), D(f.b), D(int(DB_COMB_OUT)), "wrap|dup"})};
     }},
    {"log_copy_oterm_assignment",
     [](CDB_F& f, W& w) { w.log_copy_oterm_assignment(f.a->get_instance_name(), f.b->get_instance_name()); },
     [](CDB_F&) { return std::vector<std::string>{call("log_copy_oterm_timing_assignments", {"wrap|a", "wrap|b"})}; }},
};

TEST(RuveCdbInterface, EveryLogCallGetsTheOperationsArguments) {
    for (const ARG_CASE& c : ARG_CASES) {
        SCOPED_TRACE(c.what);
        CDB_FIXTURE f;
        RUVE_LOG_SPY spy;
        RUVE_CDB_INTERFACE wrapper(true, &spy);
        // The expected text is built before the edit, because the edit may rename or free what it
        // describes. Renaming b's output is such a case: the record must describe the term as it
        // was when the call was made.
        const std::vector<std::string> expected = c.expected(f);
        // Keeps messages of the edit out of the test's result; they are not looked at here, since
        // the test above already checks them row by row.
        MSG_CAPTURE capture;
        c.edit(f, wrapper);
        std::vector<std::string> got;
        for (const RUVE_LOG_SPY::CALL& call_made : spy.calls) got.push_back(call_made.name + "(" + call_made.args + ")");
        EXPECT_EQ(got, expected);
    }
}

// Takes the run with logging as the reference and repeats each row in both modes without a log.
// The final states must be the same text, so logging can't become a condition for an edit or alter
// its result.
TEST(RuveCdbInterface, NothingIsLoggedWhileLoggingIsOffAndTheChangeIsTheSame) {
    for (const CDB_CASE& c : CASES) {
        SCOPED_TRACE(c.what);
        const RUN logged = run_case(c, LOGGING);
        for (CDB_MODE mode : {NOT_LOGGING, LOGGING_DISABLED}) {
            const RUN run = run_case(c, mode);
            EXPECT_TRUE(run.calls.empty()) << "mode " << mode;
            EXPECT_EQ(run.after, logged.after) << "mode " << mode;
            EXPECT_TRUE(run.problems.empty());
            // The log's own reports (atom bits) and the RAM stubs' reports
            // need logging; the others do not.
            std::vector<std::string> expected;
            // RAM_ERROR contains "not implemented" and BIT_ERROR "not yet implemented", so both
            // drop out. The complaint about a chain other than DB_PAD_TO_CORE matches neither and
            // is still expected, because the wrapper raises it whether it logs or not.
            for (const std::string& e : expected_errors(c))
                if (e.find("not implemented") == std::string::npos &&
                    e.find("not yet implemented") == std::string::npos)
                    expected.push_back(e);
            EXPECT_EQ(run.errors, expected) << "mode " << mode;
        }
    }
}

// Logging needs both the flag and a log; with either missing, is_logging() is false and get_log()
// returns null. A caller can therefore test the returned pointer alone, even if a log was passed
// in with the flag off. Disabling later leads to the same state.
TEST(RuveCdbInterface, LoggingNeedsALogAndCannotBeSwitchedBackOn) {
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE without_log(true, nullptr);
    EXPECT_FALSE(without_log.is_logging());
    EXPECT_EQ(without_log.get_log(), nullptr);
    RUVE_CDB_INTERFACE off(false, &spy);
    EXPECT_FALSE(off.is_logging());
    EXPECT_EQ(off.get_log(), nullptr);
    RUVE_CDB_INTERFACE on(true, &spy);
    EXPECT_TRUE(on.is_logging());
    EXPECT_EQ(on.get_log(), &spy);
    on.disable_log_operations();
    EXPECT_FALSE(on.is_logging());
    EXPECT_EQ(on.get_log(), nullptr);
}

// ---------------------------------------------------------------------------
// Details of single operations
// ---------------------------------------------------------------------------

TEST(RuveCdbInterface, ConstantTiesAreLoggedWithTheirPseudoSourcesAndTheTiedTerm) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    // c.A is driven by a, so this logs three calls: the removal, the node's info and the tie. The
    // set_vcc below starts from an open term and logs just the last two, and the final disconnect
    // replaces one tie by another and logs a removal and an addition. Together that makes the
    // seven names expected below.
    w.fsyn_set_gnd(f.c_a);
    EXPECT_TRUE(f.c_a->is_gnd());
    EXPECT_EQ(CDB_FIXTURE::out(f.a)->get_number_of_fanout(), 1);  // only d.A left
    w.fsyn_set_vcc(f.c_c);
    EXPECT_TRUE(f.c_c->is_vcc());
    w.fsyn_disconnect_from_source(f.c_c, CDB_NET_ITERM::CONNECT_GND);
    EXPECT_TRUE(f.c_c->is_gnd());
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_remove_connection", "log_store_node_info",
                                                     "log_add_connection:GND", "log_store_node_info",
                                                     "log_add_connection:VCC", "log_remove_connection",
                                                     "log_add_connection:GND"}));
    EXPECT_TRUE(f.netlist.verify().empty());
}

TEST(RuveCdbInterface, InvertingATiedTermIsLoggedAsANewTie) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    // Tied directly on the term and not through the wrapper, so the spy's list is still empty when
    // the operation under test starts.
    f.c_c->set_vcc();  // tied, invert clear
    // A constant is held as a tie plus the invert flag: VCC with the flag set reads as GND.
    // Changing the flag thus changes the constant, and a log with the property record alone would
    // miss the new tie.
    w.fsyn_set_iterm_properties(f.c_c, true, CDB_GLOBAL_TYPE_NONE, DB_PAD_TO_CORE, false, false, 0, false);
    EXPECT_TRUE(f.c_c->is_gnd());
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_set_iterm_properties", "log_store_node_info",
                                                     "log_add_connection:GND"}));
    // A driven term's invert flag is no tie: only the properties record.
    spy.calls.clear();
    w.fsyn_set_iterm_properties(f.c_a, true, CDB_GLOBAL_TYPE_NONE, DB_PAD_TO_CORE, false, false, 0, false);
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_set_iterm_properties"}));
    EXPECT_TRUE(f.c_a->is_inverted());
    EXPECT_EQ(f.c_a->get_source(), CDB_FIXTURE::out(f.a));
}

TEST(RuveCdbInterface, ItermPropertiesApplyTheChainAfterResettingPadToCore) {
    CDB_FIXTURE f;
    RUVE_CDB_INTERFACE w(false, nullptr);
    // Gives DB_PAD_TO_CORE a setting that differs from the default, since otherwise the check that
    // it was reset would pass without any reset.
    f.c_a->set_delay_chain_index(DB_PAD_TO_CORE, 4);
    MSG_CAPTURE capture;
    const DB_DELAY_CHAIN_TYPE other = DB_DELAY_CHAIN_TYPE(3);
    // The unexpected chain type is reported once, but the values are still applied to it:
    // connected, in use, index 6, user-set. The global type 37 is too large for its five-bit field
    // and is stored as 37 & 31 = 5.
    w.fsyn_set_iterm_properties(f.c_a, false, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(37), other, true, true, 6, true);
    EXPECT_EQ(capture.internal_error_count("chain_type == ::DB_PAD_TO_CORE"), 1);
    EXPECT_EQ(f.c_a->get_delay_chain(DB_PAD_TO_CORE), CDB_DELAY_CHAIN_SETTING());
    EXPECT_TRUE(f.c_a->is_connected_to_delay_chain(other));
    EXPECT_TRUE(f.c_a->use_delay_chain(other));
    EXPECT_EQ(f.c_a->get_delay_chain_index(other), 6);
    EXPECT_TRUE(f.c_a->has_user_delay_chain(other));
    EXPECT_EQ(f.c_a->get_global_type(), 37 & 0x1F);  // the low 5 bits
}

TEST(RuveCdbInterface, LutMaskOnAnAtomThatHasInputFLogsOnlyTheMask) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    // The upper 32 bits are ones and the lower ones zeros, so the output follows the sixth input
    // alone, and the mask can't work on an atom without input F.
    const CDB_LUTMASK depends_on_f(6, 0xFFFFFFFF00000000ull);
    w.fsyn_set_lutmask(f.b, depends_on_f, false);
    ASSERT_NE(f.b->get_input_term_by_type(DB_DATA_F), nullptr);
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_create_iterm", "log_set_lutmask"}));
    spy.calls.clear();
    // This mask depends on F as well, its lower half being zero and its upper half not. The term
    // exists since the first call, so no second creation may be logged.
    w.fsyn_set_sum_lutmask(f.b, CDB_LUTMASK(6, 0x0F0F0F0F00000000ull), false);
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_set_sum_lutmask"}));
    // The carry mask makes no input-F check.
    spy.calls.clear();
    // Atom a has no input F and the mask depends on it, yet no term may be created, since only the
    // mask's own record is expected.
    w.fsyn_set_carry_lutmask(f.a, depends_on_f, false);
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_set_carry_lutmask"}));
    // The sum mask has replaced the one set first: both operations write the mask that
    // fsyn_get_lutmask() reads. The carry mask is separate and is read with
    // fsyn_get_adder_lutmask().
    EXPECT_EQ(w.fsyn_get_lutmask(f.b), CDB_LUTMASK(6, 0x0F0F0F0F00000000ull));
    EXPECT_EQ(w.fsyn_get_adder_lutmask(f.a), depends_on_f);
}

TEST(RuveCdbInterface, InputTermPlacement) {
    CDB_FIXTURE f;
    RUVE_CDB_INTERFACE w(false, nullptr);
    // The fixed slots come first in an atom's term list and the unordered terms follow, so the
    // three address inputs of the fixture sit at fixed to fixed + 2. The expected positions below
    // are counted from this number.
    const int fixed = f.ram->get_num_fixed_input_slots();
    ASSERT_EQ(f.ram->get_num_input_terms(), fixed + 3);
    // Free the second unordered position: the new term goes there.
    mem_delete_wrapper(f.ram->get_type_unsafe_input_term(fixed + 1));
    ASSERT_EQ(f.ram->get_type_unsafe_input_term(fixed + 1), nullptr);
    CDB_ATOM_ITERM* out = nullptr;
    CDB_ATOM_ITERM* t = w.fsyn_create_new_iterm(nullptr, &out, f.ram, DB_RAM_ADDRESS_A, 7);
    EXPECT_EQ(out, t);
    EXPECT_EQ(t->get_position(), fixed + 1);
    // Position and index are independent: the term sits in the second unordered position but
    // carries the index 7 it was asked for. Lookup by type uses the index.
    EXPECT_EQ(t->get_unordered_index(), 7);
    EXPECT_TRUE(t->is_used_as(DB_RAM_ADDRESS_A));
    EXPECT_FALSE(t->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    EXPECT_EQ(f.ram->get_input_term_by_type(DB_RAM_ADDRESS_A, 7), t);
    // Every position taken: appended.
    CDB_ATOM_ITERM* u = w.fsyn_create_new_iterm(nullptr, nullptr, f.ram, DB_RAM_ADDRESS_A, 8);
    EXPECT_EQ(u->get_position(), fixed + 3);
    EXPECT_EQ(f.ram->get_num_input_terms(), fixed + 4);
    // A fixed port goes to its slot.
    CDB_ATOM_ITERM* d = w.fsyn_create_new_iterm(nullptr, nullptr, f.c, DB_DATA_D, 0);
    EXPECT_EQ(d->get_position(), f.c->implements(DB_DATA_D));
    EXPECT_EQ(f.c->get_input_term_by_type(DB_DATA_D), d);
    EXPECT_TRUE(f.netlist.verify().empty());
}

// The three checks here report but do not refuse: in each case the term is still placed. This
// differs from a slot that is already taken, where nothing is created.
TEST(RuveCdbInterface, InputTermPlacementChecks) {
    CDB_FIXTURE f;
    RUVE_CDB_INTERFACE w(false, nullptr);
    MSG_CAPTURE capture;
    // A fixed port with an index other than 0: reported, placed in its slot,
    // its unordered index left alone.
    CDB_ATOM_ITERM* e = w.fsyn_create_new_iterm(nullptr, nullptr, f.c, DB_DATA_E, 2);
    EXPECT_EQ(capture.internal_error_count("unordered_index == 0"), 1);
    EXPECT_EQ(e->get_position(), f.c->implements(DB_DATA_E));
    EXPECT_EQ(e->get_unordered_index(), 0);
    // A port the atom lacks: reported, placed after the fixed slots.
    CDB_ATOM_ITERM* x = w.fsyn_create_new_iterm(nullptr, nullptr, f.c, DB_RAM_ADDRESS_A, 1);
    EXPECT_EQ(capture.internal_error_count("node->implements(port_type)"), 1);
    EXPECT_GE(x->get_position(), int(f.c->get_num_fixed_input_slots()));
    // A term not used as the port.
    CDB_ATOM_ITERM* g = f.c->create_input_term(nullptr, DB_DATA_G);
    w.fsyn_set_input_term_by_type_and_create_if_necessary(f.c, g, DB_DATA_F, 0);
    EXPECT_EQ(capture.internal_error_count("new_iterm->is_used_as(port_type)"), 1);
    EXPECT_EQ(f.c->get_type_unsafe_input_term(f.c->implements(DB_DATA_F)), g);
}

TEST(RuveCdbInterface, OutputTermsAndReplacement) {
    CDB_FIXTURE f;
    RUVE_CDB_INTERFACE w(false, nullptr);
    CDB_ATOM_OTERM* out = nullptr;
    CDB_ATOM_OTERM* s = w.fsyn_create_new_oterm(nullptr, &out, f.b, DB_SUM_OUT, cdb_name_of("wrap|b~sum"));
    // The new term comes back twice, as the return value and through the out parameter, and the
    // two must agree.
    EXPECT_EQ(out, s);
    EXPECT_EQ(f.b->get_output_term_by_type(DB_SUM_OUT), s);
    EXPECT_EQ(s->get_instance_name(), cdb_name_of("wrap|b~sum"));
    // Replacing c.A by nothing frees the old term and takes it off a's fanout.
    ASSERT_EQ(CDB_FIXTURE::out(f.a)->get_number_of_fanout(), 2);
    // Afterwards f.c_a points to a freed term, so the checks go through the atom and no longer
    // through the fixture's pointer.
    w.fsyn_replace_input_term_by_type(f.c, nullptr, DB_DATA_A);
    EXPECT_EQ(f.c->get_input_term_by_type(DB_DATA_A), nullptr);
    EXPECT_EQ(CDB_FIXTURE::out(f.a)->get_number_of_fanout(), 1);
    // A replacement takes the old term's place.
    CDB_ATOM_ITERM* r = f.c->create_input_term(nullptr, DB_DATA_B);
    w.fsyn_replace_input_term_by_type(f.c, r, DB_DATA_B);
    EXPECT_EQ(f.c->get_input_term_by_type(DB_DATA_B), r);
    // Removing an output leaves its fanouts open.
    w.fsyn_remove_unordered_fanout_term(f.a, DB_COMB_OUT, 0);
    EXPECT_EQ(f.a->get_output_term_by_type(DB_COMB_OUT), nullptr);
    EXPECT_FALSE(f.d_a->is_connected());
    EXPECT_TRUE(f.netlist.verify().empty());
}

// A term for a fixed slot that holds a connected term: the wrapper reports
// it, creates and logs nothing, and the netlist stays exactly as it was.
// Deleting the atoms afterwards leaves no stale fanout (under the sanitizer
// build a displaced term would be read after its atom was freed).
TEST(RuveCdbInterface, CreatingATermInATakenFixedSlotChangesNothing) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    MSG_CAPTURE capture;
    // Makes sure that COMB_OUT really has a fixed slot on this atom. If it were an unordered
    // output, a second one could be appended and the test would check nothing.
    ASSERT_LT(f.a->implements(DB_COMB_OUT), f.a->get_num_fixed_output_slots());
    const std::string before = f.fingerprint();
    // Both out parameters start with valid terms, so finding null in them afterwards proves that
    // the failed call wrote to them. A caller that checks only the out parameter thus notices the
    // failure too.
    CDB_ATOM_ITERM* iterm_out = f.c_b;
    CDB_ATOM_OTERM* oterm_out = CDB_FIXTURE::out(f.b);
    EXPECT_EQ(w.fsyn_create_new_iterm(nullptr, &iterm_out, f.c, DB_DATA_A, 0), nullptr);
    EXPECT_EQ(w.fsyn_create_new_oterm(nullptr, &oterm_out, f.a, DB_COMB_OUT, cdb_name_of("wrap|a2")), nullptr);
    EXPECT_EQ(iterm_out, nullptr);
    EXPECT_EQ(oterm_out, nullptr);
    EXPECT_EQ(capture.internal_error_count("input position is free"), 1);
    EXPECT_EQ(capture.internal_error_count("output position is free"), 1);
    // Exactly one report per refused call; a follow-up error from an attempt that went further
    // would raise this count.
    EXPECT_EQ(capture.internal_errors().size(), 2u);
    EXPECT_TRUE(spy.calls.empty());
    EXPECT_EQ(f.fingerprint(), before);
    EXPECT_EQ(f.c->get_input_term_by_type(DB_DATA_A), f.c_a);
    EXPECT_TRUE(f.netlist.verify().empty());

    // Deleting c must take c.A off a's fanout list, leaving d as the only reader. A term that had
    // been pushed out of its slot without being disconnected would still be on that list.
    f.netlist.delete_atom(f.c);
    std::vector<int> fanout_atoms;
    for (const CDB_ATOM_ITERM* t : CDB_FIXTURE::out(f.a)->get_fanouts()) fanout_atoms.push_back(t->get_my_node()->get_id());
    EXPECT_EQ(fanout_atoms, std::vector<int>{f.d->get_id()});
    // With its driver gone, d.A must be open. The atom itself stays, so its pointer in the fixture
    // can still be read.
    f.netlist.delete_atom(f.a);
    EXPECT_FALSE(f.d_a->is_connected());
    EXPECT_TRUE(f.netlist.verify().empty());
}

TEST(RuveCdbInterface, MacSettersCheckTheAtom) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    MSG_CAPTURE capture;
    // The text of the checked condition as it appears in the report, so a change to that condition
    // in the wrapper must be repeated here.
    const std::string check = "mac && (mac->is_mac_mult() || mac->is_mac_out())";
    w.fsyn_set_input_port_clock(f.mac, DB_DATA_A, 2);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(f.mac, DB_DATA_A), 2);
    EXPECT_EQ(capture.internal_error_count(check), 0);
    // A null atom: reported, not used, not logged.
    spy.calls.clear();
    w.fsyn_set_input_port_clock(nullptr, DB_DATA_A, 1);
    w.fsyn_set_output_port_clear(nullptr, DB_DATA_OUT, 1);
    EXPECT_EQ(capture.internal_error_count(check), 2);
    EXPECT_TRUE(spy.calls.empty());
    // An atom that is no MAC block: reported, the utility refuses, the call
    // is still logged.
    w.fsyn_set_input_port_width(f.c, DB_DATA_A, 9);
    EXPECT_EQ(capture.internal_error_count(check), 3);
    EXPECT_EQ(spy.names(), (std::vector<std::string>{"log_set_input_port_width"}));
    // -1 unregisters.
    w.fsyn_set_input_port_clock(f.mac, DB_DATA_A, -1);
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(f.mac, DB_DATA_A));
}

TEST(RuveCdbInterface, RamEditsNeedAKnownRamAndAreNeverLogged) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    MSG_CAPTURE capture;
    // The content is set in spite of the report: the message concerns the missing log record and
    // not the edit, so the vector of size 4 must be in place.
    w.fsyn_set_content(f.ram, VTL_BOOL_VECTOR(4, true));
    EXPECT_EQ(static_cast<CDB_ATOM_RAM*>(f.ram)->get_content().size(), 4u);
    EXPECT_EQ(capture.internal_error_count("This function is not implemented and should not be required"), 1);
    // Not a RAM: nothing changes.
    const std::string before = f.fingerprint();
    w.fsyn_set_content(f.c, VTL_BOOL_VECTOR(4, true));
    w.fsyn_set_slice_info(f.mac, nullptr, CDB_RAM_SLICE_INFO());
    w.fsyn_on_reconfig(nullptr, nullptr);
    EXPECT_EQ(capture.internal_error_count("Not a known RAM"), 3);
    EXPECT_EQ(f.fingerprint(), before);
    // An atom whose type names a RAM class it is not of is no known RAM.
    f.c->set_atom_type(CDB_ATOM_BLV_EC_ENUM);
    w.fsyn_set_content(f.c, VTL_BOOL_VECTOR(4, true));
    EXPECT_EQ(capture.internal_error_count("Not a known RAM"), 4);
    EXPECT_TRUE(spy.calls.empty());
}

TEST(RuveCdbInterface, RamModeOnlyForKesminRams) {
    CDB_ATOM_NETLIST netlist;
    // Created with a null netlist, so the atom belongs to no list until the add_atom() below. The
    // other RAM comes from new_atom(), which adds it itself.
    CDB_ATOM_NODE* ksm = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_ec_node(nullptr, cdb_name_of("wrap|ksm_ram"), nullptr,
                                                                         "", CDB_RAM_BLOCK_TYPE_AUTO, 4, 1, 0);
    netlist.add_atom(ksm);
    CDB_ATOM_NODE* poma = new_atom<CDB_ATOM_POMA_EC>(&netlist, "wrap|poma_ram", nullptr, "",
                                                     cdb_make_ram_flags({1}));
    RUVE_CDB_INTERFACE w(false, nullptr);
    MSG_CAPTURE capture;
    // The three queries vary one thing at a time: the matching flag on port A, another flag on the
    // same port, and the matching flag on port B. Only the first may be true, and none of them is
    // an error.
    EXPECT_TRUE(w.fsyn_ram_mode_is(ksm, CDB_RAM_FLAG_ENUM(8), CDB_RAM_PORT_A));
    EXPECT_FALSE(w.fsyn_ram_mode_is(ksm, CDB_RAM_FLAG_ENUM(9), CDB_RAM_PORT_A));
    EXPECT_FALSE(w.fsyn_ram_mode_is(ksm, CDB_RAM_FLAG_ENUM(8), CDB_RAM_PORT_B));
    EXPECT_TRUE(capture.internal_errors().empty());
    // This RAM was built with flag 1, the very flag asked for, and the answer is still false with
    // a report. False therefore does not tell "flag not set" from "family not supported"; the
    // message does.
    EXPECT_FALSE(w.fsyn_ram_mode_is(poma, CDB_RAM_FLAG_ENUM(1), CDB_RAM_PORT_A));
    EXPECT_FALSE(w.fsyn_ram_mode_is(nullptr, CDB_RAM_FLAG_ENUM(1), CDB_RAM_PORT_A));
    EXPECT_EQ(capture.internal_error_count(
                  "Either the node passed in is not a ram, or this function is not implemented for the given family"),
              2);
}

TEST(RuveCdbInterface, BoundaryPortEditsNeedAManager) {
    CDB_FIXTURE f;
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE w(true, &spy);
    const std::string before = f.fingerprint();
    MSG_CAPTURE capture;
    // All three operations must check the manager before they log or edit: the list of calls stays
    // empty and the fingerprint, which contains the port ids, stays the same.
    w.fsyn_set_boundary_port_id(nullptr, f.c_a, 1);
    w.fsyn_move_boundary_port_id(nullptr, CDB_FIXTURE::out(f.d), CDB_FIXTURE::out(f.b));
    w.fsyn_ignore_partition_bp_info(nullptr, 0);
    EXPECT_EQ(capture.internal_error_count("manager"), 3);
    EXPECT_TRUE(spy.calls.empty());
    EXPECT_EQ(f.fingerprint(), before);
    // The move leaves the source without an id.
    w.fsyn_move_boundary_port_id(&f.bpm, CDB_FIXTURE::out(f.d), CDB_FIXTURE::out(f.b));
    EXPECT_EQ(f.bpm.get_oterm_boundary_port_id(CDB_FIXTURE::out(f.d)), BPM_OPEN);
    EXPECT_EQ(f.bpm.get_oterm_boundary_port_id(CDB_FIXTURE::out(f.b)), 1);
}

}  // namespace
