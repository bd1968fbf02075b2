// Helpers of the asynchronous-pipelining tests: a timed engine over a reset
// net (a register S whose output drives the clears of registers D1 .. Dn,
// directly or through a global clock buffer), the algorithm object with its
// hooks called as the driver calls them, and the posted message trees as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_pipe_async.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_resyn_test_support.h"

namespace ruve_pipe_async_test {

struct RESET_NET_OPTIONS {
    int family = 6;
    int destinations = 4;
    bool buffered = false;        // S -> clock buffer (port 68) -> clears
    int direct_clears = 0;        // buffered: S itself clears the last that many destinations
    int data_fanouts = 0;         // S also drives the data input of D1 .. Dk
    std::string s_name = "top|S";
    int s_clock_global = 4;       // global type of S's clock input
    bool lut_source = false;      // the clears are driven by a LUT instead of S
    int grid = 8;
    bool set_slacks = true;       // every clear at 250; false keeps the analysis
    bool second_source = false;   // a register S2 (made after S) drives the clears of the second half
    bool mac_block = false;       // also a DSP block (multiplier M feeding output block O), both cleared by S
    int mac_clear_slots = 1;      // the clear slots (indices 0 ..) of M and of O that S drives
    bool pin = false;             // also a pin P whose clock-buffer input (port 68) reads an inverted "top|pclk"
};

// A timed engine over the netlist `build` makes, on a grid x grid chip
// with the chip map up (no atom located yet).
struct GRID_ENGINE {
    GRID_ENGINE(int family, int grid, const std::function<void(CDB_ATOM_NETLIST*)>& build) {
        auto netlist = std::make_unique<CDB_ATOM_NETLIST>();
        build(netlist.get());
        start(family, grid, std::move(netlist));
    }
    // Over a netlist made elsewhere (an import).
    GRID_ENGINE(int family, int grid, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
        start(family, grid, std::move(netlist));
    }
    void start(int family, int grid, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
        compile = std::make_unique<RUVE_HOST_COMPILE>(family, netlist.release(), grid);
        engine = std::make_unique<ruve_timing_test::ENGINE>(compile.get());
        api = engine->api;
        // The settable grid: every LAB takes a logic cell unless the test
        // gives a location another element type.
        if (engine->env) {
            engine->env->m_chip_width = grid;
            engine->env->m_chip_height = grid;
        }
        if (api) api->init_chip_map(0);
        ok = api && ruve_timing_test::analyse(*engine);
    }
    void locate(CDB_ATOM_NODE* node, int x, int y) {
        api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{x, y, -1, -1});
    }
    void set_edge(CDB_ATOM_ITERM* iterm, int slack, float ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, iterm);
        ASSERT_NE(edge, nullptr);
        edge->set_slack(slack);
        edge->set_slack_ratio(ratio);
    }
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
    bool ok = false;
};

// The reset net, analysed; every clear's slack is set to 250 (the worst
// slack of the net) unless the test sets it.
struct RESET_NET {
    explicit RESET_NET(const RESET_NET_OPTIONS& o) : options(o) {
        timed = std::make_unique<GRID_ENGINE>(o.family, o.grid, [&](CDB_ATOM_NETLIST* n) { build(n); });
        if (!timed->ok || !o.set_slacks) return;
        for (CDB_ATOM_ITERM* clear : clears) timed->set_edge(clear, 250, 0.1f);
    }
    void build(CDB_ATOM_NETLIST* netlist) {
        using namespace ruve_test;
        const int f = options.family;
        clock = make_comb(netlist, f, "top|clk");
        rst = make_comb(netlist, f, "top|rst");
        s = make_ff(netlist, f, options.s_name);
        connect(clock, DB_COMB_OUT, s, DB_CLOCK)->set_global_type(options.s_clock_global);
        connect(rst, DB_COMB_OUT, s, DB_REGIN);
        if (options.second_source) {
            s2 = make_ff(netlist, f, "top|S2");
            connect(clock, DB_COMB_OUT, s2, DB_CLOCK)->set_global_type(options.s_clock_global);
            connect(rst, DB_COMB_OUT, s2, DB_REGIN);
        }
        CDB_ATOM_NODE* driver = s;
        DB_OUTPUT_PORT_TYPE driver_port = DB_REG_OUT;
        if (options.lut_source) {
            driver = make_comb(netlist, f, "top|gate");
            connect(s, DB_REG_OUT, driver, DB_DATA_A);
            driver_port = DB_COMB_OUT;
        }
        if (options.buffered) {
            const BLIF_FAMILY_CLASSES* classes = blif_import_family_classes(f);
            buffer = add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(classes->clock_buffer.name), "top|S~buf",
                              DB_CLKBUF_OUT);
            connect(s, DB_REG_OUT, buffer, DB_CLKBUF_IN);
            driver = buffer;
            driver_port = DB_CLKBUF_OUT;
        }
        for (int i = 1; i <= options.destinations; ++i) {
            CDB_ATOM_NODE* d = make_ff(netlist, f, "top|D" + std::to_string(i));
            connect(clock, DB_COMB_OUT, d, DB_CLOCK)->set_global_type(4);
            if (i <= options.data_fanouts)
                connect(s, DB_REG_OUT, d, DB_REGIN);
            else
                connect(rst, DB_COMB_OUT, d, DB_REGIN);
            CDB_ATOM_NODE* source = s2 && i > options.destinations / 2 ? s2 : driver;
            if (buffer && i > options.destinations - options.direct_clears) source = s;
            CDB_ATOM_ITERM* clear =
                connect(source, source == s2 || source == s ? DB_REG_OUT : driver_port, d, DB_CLEAR);
            if (source == buffer) clear->set_global_type(4);
            // A kesmin cell counts as a register while its register output is read.
            if (f == 51) connect(d, DB_REG_OUT, make_comb(netlist, f, "top|q" + std::to_string(i)), DB_DATA_A);
            dests.push_back(d);
            clears.push_back(clear);
        }
        if (options.mac_block) {
            mult = add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "top|M", DB_DATA_OUT);
            mac_out = add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT"), "top|O", DB_DATA_OUT);
            connect(mult, DB_DATA_OUT, mac_out, DB_DATA_A);
            for (CDB_ATOM_NODE* m : {mult, mac_out})
                for (int slot = 0; slot < options.mac_clear_slots; ++slot) {
                    dests.push_back(m);
                    clears.push_back(connect(driver, driver_port, m, DB_CLEAR, static_cast<unsigned short>(slot)));
                }
        }
        if (options.pin) {
            pin_clock = make_comb(netlist, f, "top|pclk");
            const BLIF_FAMILY_CLASSES* classes = blif_import_family_classes(f);
            pin = add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(classes->pin.name), "top|P", DB_PIN_OUT);
            CDB_ATOM_ITERM* in = connect(pin_clock, DB_COMB_OUT, pin, DB_INPUT_PORT_TYPE(68));
            in->set_invert();
            in->set_global_type(2);
        }
        // Instance names live for the process: no setting of an earlier test stays.
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->get_instance_name()) node->get_instance_name()->clear_options();
    }
    bool ok() const { return timed && timed->ok; }
    RUVE_API* api() const { return timed->api; }
    RUVE_HOST_ENV* env() const { return timed->engine->env; }
    void flow(e_fsyn_flow f, bool on) { timed->engine->flow(f, on); }
    CDB_ATOM_OTERM* s_out() const { return s->get_output_term_by_type(DB_REG_OUT); }
    CDB_ATOM_OTERM* buffer_out() const { return buffer ? buffer->get_output_term_by_type(DB_CLKBUF_OUT) : nullptr; }

    RESET_NET_OPTIONS options;
    std::unique_ptr<GRID_ENGINE> timed;
    CDB_ATOM_NODE* clock = nullptr;
    CDB_ATOM_NODE* rst = nullptr;
    CDB_ATOM_NODE* s = nullptr;
    CDB_ATOM_NODE* s2 = nullptr;
    CDB_ATOM_NODE* mult = nullptr;
    CDB_ATOM_NODE* mac_out = nullptr;
    CDB_ATOM_NODE* buffer = nullptr;
    CDB_ATOM_NODE* pin = nullptr;
    CDB_ATOM_NODE* pin_clock = nullptr;
    std::vector<CDB_ATOM_NODE*> dests;
    std::vector<CDB_ATOM_ITERM*> clears;
};

// The algorithm's hooks as the driver calls them for one run with default
// parameters: init_algo, init_pass, do_iter (its result), fini_algo.
inline int run_hooks(RUVE_PIPE_ASYNC& algo) {
    int np = -1, ni = -1, hci = -1;
    e_ALGO_BOOL icp = -1, restore = -1;
    double fom = -1.0;
    algo.init_algo(np, icp, fom, restore);
    algo.start_pass(0, ni, hci);
    const int result = algo.do_iter();
    algo.fini_algo();
    return result;
}

// A message tree as lines: the text, each child indented by two spaces more.
inline void tree_lines(const MSG_RECORD& r, const std::string& indent, std::vector<std::string>* out) {
    out->push_back(indent + r.text);
    for (const MSG_RECORD& c : r.children) tree_lines(c, indent + "  ", out);
}
inline std::vector<std::string> posted_tree(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_RECORD& r : capture.messages())
        if (r.text.find("asynchronous") != std::string::npos || r.text.find("Asynchronous") != std::string::npos)
            tree_lines(r, "", &out);
    return out;
}

inline std::vector<std::string> internal_error_texts(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_INTERNAL_ERROR_RECORD& e : capture.internal_errors()) out.push_back(e.condition);
    return out;
}

}  // namespace ruve_pipe_async_test
