// Hand-built timing graphs in the shapes the builder makes: a connection edge
// from a source node to the sink's input-term node (interconnect + the sink's
// cell delay from that input), a zero-delay edge from the input-term node to
// the cell's output node or keeper.
#pragma once

#include <memory>
#include <string>

#include "suite/tdb/tdb.h"

class TDB_GRAPH_FIXTURE {
public:
    // The netlist can be handed over (to the accessories) through `owner`.
    std::unique_ptr<TDB_NETLIST> owner{new TDB_NETLIST()};
    TDB_NETLIST& net = *owner;
    int next_atom = 1;

    TDB_NODE* clock_pin(const std::string& name) { return net.create_node(next_atom++, TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_OTERM, name); }
    TDB_NODE* input_pin(const std::string& name) { return net.create_node(next_atom++, TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_OTERM, name); }
    TDB_NODE* output_pin(const std::string& name) { return net.create_node(next_atom++, TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_ITERM, name); }

    // A register clocked from `clock` through a clock-input node; the clock
    // connection edge is returned through `clock_edge`.
    TDB_NODE* reg(const std::string& name, TDB_NODE* clock, int tco, int tsu, int clock_ic = 0,
                  TDB_EDGE** clock_edge = nullptr) {
        int atom = next_atom++;
        TDB_NODE* r = net.create_node(atom, TDB_NODE_FLAG_REG | TDB_NODE_FLAG_OTERM, name);
        r->set_tco_delay(tco);
        r->set_tsu_delay(tsu);
        TDB_NODE* clk = net.create_node(atom, TDB_NODE_FLAG_ITERM | TDB_NODE_FLAG_CLOCK, name + "|clk");
        TDB_EDGE* e = net.create_edge(clock, clk, TDB_FANIN_GROUP, true);
        e->set_ic_delay_all(clock_ic);
        net.create_edge(clk, r, TDB_FANIN_GROUP, false);
        if (clock_edge) *clock_edge = e;
        return r;
    }

    // Data input of a register: source -> input node (connection) -> register (list 2).
    TDB_EDGE* reg_data(TDB_NODE* src, TDB_NODE* reg, int ic) {
        TDB_NODE* d = net.create_node(reg->get_atom_id(), TDB_NODE_FLAG_ITERM, reg->get_name() + "|d");
        TDB_EDGE* e = net.create_edge(src, d, TDB_FANIN_GROUP, true);
        e->set_ic_delay_all(ic);
        net.create_edge(d, reg, TDB_KEEPER_INPUTS, false);
        return e;
    }

    // A LUT output node.
    TDB_NODE* lut(const std::string& name) { return net.create_node(next_atom++, TDB_NODE_FLAG_OTERM, name); }
    // A LUT input fed by `src`: the connection edge carries ic and the LUT's cell delay.
    TDB_EDGE* lut_input(TDB_NODE* src, TDB_NODE* lut, int ic, int cell, const std::string& pin = "a") {
        TDB_NODE* in = net.create_node(lut->get_atom_id(), TDB_NODE_FLAG_ITERM, lut->get_name() + "|" + pin);
        TDB_EDGE* e = net.create_edge(src, in, TDB_FANIN_GROUP, true);
        e->set_ic_delay_all(ic);
        e->set_delay(TDB_DELAY_CELL, cell);
        net.create_edge(in, lut, TDB_FANIN_GROUP, false);
        return e;
    }
    // Output pin fed by `src`.
    TDB_EDGE* pin_data(TDB_NODE* src, TDB_NODE* pin, int ic) {
        TDB_EDGE* e = net.create_edge(src, pin, TDB_FANIN_GROUP, true);
        e->set_ic_delay_all(ic);
        return e;
    }
};
