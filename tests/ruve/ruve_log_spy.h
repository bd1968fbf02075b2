// A change log for tests: records every log operation the engine hands it,
// with a snapshot of the netlist state (from a probe the test sets) taken at
// the moment of the call, so a test can tell whether a call came before or
// after the netlist change it describes.  The operations record nothing in
// the change log itself; only the two atom-bit operations go on to the base
// class's body, for its internal error.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_log.h"

namespace ruve_test {

// Turns each log operation it overrides into one entry of `calls`: the override renders its
// arguments through `text` and the `describe` overloads, then `record` adds the probe's answer and
// appends the entry. The scope class further down puts such a log under an API's edit wrapper, so
// edits made through that wrapper arrive here. A test opens the scope, sets `probe` on `spy()`,
// makes its edits and reads `names()` or `calls`. It must do so before the scope ends, because the
// spy is a member of the scope object.
class RUVE_LOG_SPY : public RUVE_LOG {
public:
    // Holds text only, no netlist pointers, so an entry can still be read after the atom or term
    // it describes has been deleted.
    struct CALL {
        std::string name;   // "log_add_connection", ...; pseudo-sources as "log_add_connection:GND" / ":VCC"
        std::string state;  // the probe's answer at the call
        std::string args;   // the arguments, as text (see describe below)
    };

    // The pointer is only handed to the base class; nothing in this class reads it, so the null
    // default does not affect recording.
    explicit RUVE_LOG_SPY(RUVE_API* api = nullptr) : RUVE_LOG(api) {}

    // Describes the netlist state; empty answer while unset.
    std::function<std::string()> probe;
    // In order of arrival. Nothing here empties it, so a test interested only in later calls has
    // to clear it or remember its size.
    std::vector<CALL> calls;

    // A copy made at the time of the call: operations logged afterwards do not show up in a list
    // already taken.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CALL& c : calls) out.push_back(c.name);
        return out;
    }

    void log_add_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm) override {
        // The source is compared by address before it is described. In the two pseudo-source
        // branches the name already tells the source, so args holds the input term alone; an
        // ordinary source gives both terms.
        if (source == RUVE_CDB_INTERFACE::gnd_pseudo_source())
            record("log_add_connection:GND", text(iterm));
        else if (source == RUVE_CDB_INTERFACE::vcc_pseudo_source())
            record("log_add_connection:VCC", text(iterm));
        else
            record("log_add_connection", text(source, iterm));
    }
    void log_adopt_fanouts(CDB_ATOM_OTERM* a, CDB_ATOM_OTERM* b, bool invert) override {
        record("log_adopt_fanouts", text(a, b, invert));
    }
    void log_clear_invert(CDB_ATOM_ITERM* t) override {
        record("log_clear_invert", text(t));
    }
    void log_set_invert(CDB_ATOM_ITERM* t) override {
        record("log_set_invert", text(t));
    }
    void log_clear_global(CDB_ATOM_ITERM* t) override {
        record("log_clear_global", text(t));
    }
    void log_set_global(CDB_ATOM_ITERM* t, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM g) override {
        // The cast selects the int overload of `describe`, so the entry shows the enum's number,
        // not its name. The port and delay chain types below are handled the same way.
        record("log_set_global", text(t, int(g)));
    }
    void log_copy_oterm_timing_assignments(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) override {
        record("log_copy_oterm_timing_assignments", text(from, to));
    }
    void log_create_iterm(CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE p, unsigned short i) override {
        record("log_create_iterm", text(n, int(p), int(i)));
    }
    void log_create_oterm(CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE p, HDB_INSTANCE_NAME* name) override {
        record("log_create_oterm", text(n, int(p), name));
    }
    void log_delete_atom(CDB_ATOM_NODE* n) override {
        record("log_delete_atom", text(n));
    }
    void log_disconnect_boundary_port_id(CDB_ATOM_ITERM* t) override {
        record("log_disconnect_boundary_port_id", text(t));
    }
    void log_duplicate_oterm(CDB_ATOM_NODE* n, CDB_ATOM_NODE* c, DB_OUTPUT_PORT_TYPE p,
                             HDB_INSTANCE_NAME* name) override {
        record("log_duplicate_oterm", text(n, c, int(p), name));
    }
    void log_ignore_partition_bp_info(int partition) override {
        record("log_ignore_partition_bp_info", text(partition));
    }
    void log_insert_atom(CDB_ATOM_NODE* n, CDB_ATOM_NODE* from, bool dup) override {
        record("log_insert_atom", text(n, from, dup));
    }
    void log_move_boundary_port_id(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) override {
        record("log_move_boundary_port_id", text(from, to));
    }
    void log_set_boundary_port_id(CDB_ATOM_ITERM* t, int id) override {
        record("log_set_boundary_port_id", text(t, id));
    }
    void log_remove_connection(CDB_ATOM_ITERM* t) override {
        record("log_remove_connection", text(t));
    }
    void log_remove_unordered_fanout_term(CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE p, unsigned short i) override {
        record("log_remove_unordered_fanout_term", text(n, int(p), int(i)));
    }
    void log_replace_input_term_by_type(CDB_ATOM_NODE* n, CDB_ATOM_ITERM* r, DB_INPUT_PORT_TYPE p) override {
        record("log_replace_input_term_by_type", text(n, r, int(p)));
    }
    void log_reset_delay_chain(CDB_ATOM_ITERM* t, DB_DELAY_CHAIN_TYPE c) override {
        record("log_reset_delay_chain", text(t, int(c)));
    }
    void log_set_connected_to_delay_chain(CDB_ATOM_ITERM* t, DB_DELAY_CHAIN_TYPE c, bool on) override {
        record("log_set_connected_to_delay_chain", text(t, int(c), on));
    }
    void log_set_delay_chain_index(CDB_ATOM_ITERM* t, DB_DELAY_CHAIN_TYPE c, int v) override {
        record("log_set_delay_chain_index", text(t, int(c), v));
    }
    void log_set_user_delay_chain(CDB_ATOM_ITERM* t, DB_DELAY_CHAIN_TYPE c, bool on) override {
        record("log_set_user_delay_chain", text(t, int(c), on));
    }
    void log_set_bit(CDB_ATOM_NODE* n, CDB_ATOM_BITS_ENUM b) override {
        // Recorded before the base body runs, so the entry exists even if the internal error keeps
        // that body from returning.
        record("log_set_bit", text(n, int(b)));
        RUVE_LOG::log_set_bit(n, b);
    }
    void log_clear_bit(CDB_ATOM_NODE* n, CDB_ATOM_BITS_ENUM b) override {
        record("log_clear_bit", text(n, int(b)));
        RUVE_LOG::log_clear_bit(n, b);
    }
    void log_set_input_port_clock(CDB_ATOM_NODE* m, DB_INPUT_PORT_TYPE p, int v) override {
        record("log_set_input_port_clock", text(m, int(p), v));
    }
    void log_set_input_port_clear(CDB_ATOM_NODE* m, DB_INPUT_PORT_TYPE p, int v) override {
        record("log_set_input_port_clear", text(m, int(p), v));
    }
    void log_set_input_port_width(CDB_ATOM_NODE* m, DB_INPUT_PORT_TYPE p, unsigned v) override {
        // The value stays unsigned and takes its own overload, so a width above the int range
        // would not print as negative.
        record("log_set_input_port_width", text(m, int(p), v));
    }
    void log_set_output_port_clock(CDB_ATOM_NODE* m, DB_OUTPUT_PORT_TYPE p, int v) override {
        record("log_set_output_port_clock", text(m, int(p), v));
    }
    void log_set_output_port_clear(CDB_ATOM_NODE* m, DB_OUTPUT_PORT_TYPE p, int v) override {
        record("log_set_output_port_clear", text(m, int(p), v));
    }
    void log_set_instance_name(CDB_ATOM_OTERM* o, HDB_INSTANCE_NAME* name) override {
        record("log_set_instance_name", text(o, name));
    }
    void log_set_iterm_properties(CDB_ATOM_ITERM* t, bool invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM g,
                                  DB_DELAY_CHAIN_TYPE c, bool connected, bool use_index, int index,
                                  bool user_chain) override {
        // All eight values are written in parameter order. The index is written even when
        // use_index is false, so a test has to read the two together.
        record("log_set_iterm_properties", text(t, invert, int(g), int(c), connected, use_index, index, user_chain));
    }
    void log_set_logical_gnd(CDB_ATOM_ITERM* t) override {
        record("log_set_logical_gnd", text(t));
    }
    void log_set_logical_vcc(CDB_ATOM_ITERM* t) override {
        record("log_set_logical_vcc", text(t));
    }
    void log_set_lutmask(CDB_ATOM_NODE* n, const CDB_LUTMASK& m, bool f) override {
        record("log_set_lutmask", text(n, m, f));
    }
    void log_set_sum_lutmask(CDB_ATOM_NODE* n, const CDB_LUTMASK& m, bool f) override {
        record("log_set_sum_lutmask", text(n, m, f));
    }
    void log_set_carry_lutmask(CDB_ATOM_NODE* n, const CDB_LUTMASK& m, bool f) override {
        record("log_set_carry_lutmask", text(n, m, f));
    }
    void log_set_usage_as(CDB_ATOM_ITERM* t, DB_INPUT_PORT_TYPE p) override {
        record("log_set_usage_as", text(t, int(p)));
    }
    void log_clear_usage_as(CDB_ATOM_ITERM* t, DB_INPUT_PORT_TYPE p) override {
        record("log_clear_usage_as", text(t, int(p)));
    }
    void log_store_node_info(CDB_ATOM_NODE* n) override {
        record("log_store_node_info", text(n));
    }

    // The arguments of a call as text, comma-separated: an atom as its name,
    // an input term as "<atom>.in<port>[<unordered index>]", an output term as
    // "<atom>.out<port>[<index>]", a pseudo-source as GND / VCC, a name as its
    // path, a mask as <inputs>:<hex value>, null as "null".
    static std::string describe(const CDB_ATOM_NODE* n) {
        // A null atom and an atom without an instance name both give "null"; the text cannot tell
        // them apart.
        return n && n->get_instance_name() ? n->get_instance_name()->get_hpath_to_root() : std::string("null");
    }
    static std::string describe(const CDB_ATOM_ITERM* t) {
        if (!t) return "null";
        // The atom goes through the overload above, which accepts null, so a term without an atom
        // reads "null.in...".
        return describe(t->get_my_node()) + ".in" + std::to_string(t->get_port_type()) + "[" +
               std::to_string(t->get_unordered_index()) + "]";
    }
    static std::string describe(const CDB_ATOM_OTERM* o) {
        // Both pseudo-sources are recognised by address first, so no member function is called on
        // them.
        if (o == RUVE_CDB_INTERFACE::gnd_pseudo_source()) return "GND";
        if (o == RUVE_CDB_INTERFACE::vcc_pseudo_source()) return "VCC";
        if (!o) return "null";
        return describe(o->get_my_node()) + ".out" + std::to_string(o->get_port_type()) + "[" +
               std::to_string(o->get_index()) + "]";
    }
    static std::string describe(const HDB_INSTANCE_NAME* name) {
        return name ? name->get_hpath_to_root() : std::string("null");
    }
    static std::string describe(const CDB_LUTMASK& m) {
        std::ostringstream s;
        // The count is streamed before std::hex and stays decimal. A six-input mask of value
        // 0x8888888888888888 gives "6:8888888888888888"; a value of 0x8 gives just "8" after the
        // colon, without prefix or padding.
        s << m.get_num_inputs() << ":" << std::hex << m.get_value();
        return s.str();
    }
    // An argument of an unrelated pointer type needs its own overload: without one it would
    // convert to bool and print "true" for any non-null pointer.
    static std::string describe(bool b) { return b ? "true" : "false"; }
    static std::string describe(int v) { return std::to_string(v); }
    static std::string describe(unsigned v) { return std::to_string(v); }

private:
    // Ends the recursion: for a single argument this overload is preferred to the variadic one
    // with an empty pack.
    template <class T>
    static std::string text(const T& v) {
        return describe(v);
    }
    template <class T, class... REST>
    static std::string text(const T& v, const REST&... rest) {
        // Takes the first argument and recurses on the rest, so the order is kept and no separator
        // trails: an index of 3 followed by true gives "3, true".
        return describe(v) + ", " + text(rest...);
    }
    void record(const char* name, std::string args) {
        // The probe runs before the logging call returns to its caller. Calling an unset
        // std::function would throw, hence the test. If the probe itself caused a logged
        // operation, that entry would land ahead of this one.
        calls.push_back(CALL{name, probe ? probe() : std::string(), std::move(args)});
    }
};

// While alive, the API's edit wrapper is a logging one over a spy; the
// API's own wrapper comes back afterwards.
class SCOPED_SPY_WRAPPER {
public:
    explicit SCOPED_SPY_WRAPPER(RUVE_API* api) : m_api(api), m_spy(api) {
        // With a null API nothing is swapped; the spy still exists and records calls made on it
        // directly.
        if (!m_api) return;
        m_saved = m_api->m_fsyn_cdb_interface;
        // The new wrapper keeps the address of the member spy, which ties its life to this object.
        m_api->m_fsyn_cdb_interface = new RUVE_CDB_INTERFACE(true, &m_spy);
    }
    // The body runs before the members are destroyed, so the wrapper is deleted while its spy
    // still exists. The API must outlive the scope, and scopes over the same API must end in
    // reverse order, or a deleted wrapper would be put back.
    ~SCOPED_SPY_WRAPPER() {
        if (!m_api) return;
        delete m_api->m_fsyn_cdb_interface;
        m_api->m_fsyn_cdb_interface = m_saved;
    }
    // A copy would delete the same wrapper a second time, and its own spy would receive none of
    // the calls.
    SCOPED_SPY_WRAPPER(const SCOPED_SPY_WRAPPER&) = delete;
    SCOPED_SPY_WRAPPER& operator=(const SCOPED_SPY_WRAPPER&) = delete;
    // Points into this object, so it is valid only while the scope lives.
    RUVE_LOG_SPY* spy() { return &m_spy; }

private:
    RUVE_API* m_api;
    RUVE_LOG_SPY m_spy;
    // Put back by the destructor and not deleted here; stays null when there is no API.
    RUVE_CDB_INTERFACE* m_saved = nullptr;
};

}  // namespace ruve_test
