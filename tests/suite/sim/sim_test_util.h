// Small hand-built netlists for the simulator tests.
#pragma once

#include <memory>
#include <string>

#include "suite/cdb/cdb.h"
#include "suite/sim/sim.h"

namespace sim_test {

class BUILDER {
public:
    BUILDER() : m_netlist(new CDB_ATOM_NETLIST()) {}

    CDB_ATOM_NETLIST& netlist() { return *m_netlist; }

    template <class T, class... ARGS>
    T* atom(const std::string& name, ARGS&&... args) {
        T* n = new T(std::forward<ARGS>(args)...);
        n->setup();
        n->set_instance_name(m_names.get_or_create_name(name));
        m_netlist->add_atom(n);
        return n;
    }

    // An input pin; its output term.
    CDB_ATOM_OTERM* input(const std::string& name) {
        CDB_ATOM_PIN* pin = atom<CDB_ATOM_PIN>(name);
        return pin->add_output_term(DB_PIN_OUT);
    }
    // An output pin reading src.
    CDB_ATOM_NODE* output(const std::string& name, CDB_ATOM_OTERM* src, bool invert = false) {
        CDB_ATOM_PIN* pin = atom<CDB_ATOM_PIN>(name);
        CDB_ATOM_ITERM* t = pin->add_input_term(DB_IO_DATAIN);
        t->insert_fanin(src);
        t->set_inverted(invert);
        return pin;
    }
    // Input term `port` of n, created when absent, driven by src.
    static CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* src, bool invert = false) {
        CDB_ATOM_ITERM* t = term(n, port);
        t->insert_fanin(src);
        t->set_inverted(invert);
        return t;
    }
    // Input term `port` of n tied to GND (CONNECT_GND) or VCC (CONNECT_VCC).
    static CDB_ATOM_ITERM* tie(CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port, CDB_ATOM_ITERM::CONNECT_STATE state) {
        CDB_ATOM_ITERM* t = term(n, port);
        t->disconnect_from_source(state);
        return t;
    }
    static CDB_ATOM_ITERM* term(CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* t = n->get_input_term_by_type(port);
        return t ? t : n->add_input_term(port);
    }
    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE port) {
        CDB_ATOM_OTERM* o = n->get_output_term_by_type(port);
        return o ? o : n->add_output_term(port);
    }

private:
    HDB_NAME_MGR m_names;  // outlives the atoms that point to its names
    std::unique_ptr<CDB_ATOM_NETLIST> m_netlist;
};

}  // namespace sim_test
