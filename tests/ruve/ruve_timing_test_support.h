// Helpers of the timing tests: an engine over a compile with the expert's
// flow flags at hand, a register -> LUT -> register chain and the analyser's
// connection edge into a term.
#pragma once

#include <cstdio>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_place.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_timing_test {

// The expert's per-flow running flags and its xICP setting are the flow
// control's; tests set them through member pointers of a derived class.
struct EXPERT_FLAGS : RUVE_EXPERT {
    static void set_running(RUVE_EXPERT* expert, e_fsyn_flow flow, bool on) {
        (expert->*(&EXPERT_FLAGS::m_fsyn_flow_is_running))[flow] = on;
    }
    static void set_xicp(RUVE_EXPERT* expert, bool on) { expert->*(&EXPERT_FLAGS::m_use_experimental_icp) = on; }
};

// A compile of `family` over the netlist built so far, with its engine.
struct ENGINE {
    explicit ENGINE(RUVE_HOST_COMPILE* compile) {
        env = compile->create_env();
        api = ruve_test::api_of(env);
        expert = api ? api->get_fsyn_expert() : nullptr;
        timing = api ? api->get_fsyn_timing() : nullptr;
        // Most family experts turn xICP on; the tests choose it themselves.
        if (expert) EXPERT_FLAGS::set_xicp(expert, false);
    }
    void flow(e_fsyn_flow f, bool on) { EXPERT_FLAGS::set_running(expert, f, on); }
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_EXPERT* expert = nullptr;
    RUVE_TIMING* timing = nullptr;
};

// A register -> LUT -> register chain of `family`, clocked by a LUT; the LUT
// takes the first register on two inputs.
struct CHAIN {
    CHAIN(CDB_ATOM_NETLIST* netlist, int family, const std::string& prefix) {
        clock = ruve_test::make_comb(netlist, family, prefix + "clk");
        first = ruve_test::make_ff(netlist, family, prefix + "r1");
        lut = ruve_test::make_comb(netlist, family, prefix + "lut");
        last = ruve_test::make_ff(netlist, family, prefix + "r2");
        ruve_test::connect(clock, DB_COMB_OUT, first, DB_CLOCK);
        ruve_test::connect(clock, DB_COMB_OUT, last, DB_CLOCK);
        into_lut = ruve_test::connect(first, DB_REG_OUT, lut, DB_DATA_A);
        into_lut_b = ruve_test::connect(first, DB_REG_OUT, lut, DB_DATA_B);
        into_last = ruve_test::connect(lut, DB_COMB_OUT, last, DB_REGIN);
    }
    CDB_ATOM_NODE* clock;
    CDB_ATOM_NODE* first;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_NODE* last;
    CDB_ATOM_ITERM* into_lut;
    CDB_ATOM_ITERM* into_lut_b;
    CDB_ATOM_ITERM* into_last;
};

// The connection edge into `iterm` of the host's timing netlist.
inline TDB_EDGE* edge_into(RUVE_TIMING* timing, const CDB_ATOM_ITERM* iterm) {
    return timing && timing->m_tdc_utility ? timing->m_tdc_utility->find_connection_edge(iterm) : nullptr;
}

// ---- Analyses with the unit-delay preset, timing-netlist listings ----
// The analyser's unit-delay preset (every LUT 1000 ps, nothing else), or
// another delay model, and the default clock period (unless 0) while alive;
// the analyser's start state afterwards.
struct UNIT_DELAY_ANALYSER {
    explicit UNIT_DELAY_ANALYSER(int period, const TDC_DELAY_MODEL& model = TDC_DELAY_MODEL::unit_delay()) {
        tdc_get_accessories()->reset();
        tdc_get_accessories()->set_delay_model(model);
        if (period != 0) tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    }
    ~UNIT_DELAY_ANALYSER() { tdc_get_accessories()->reset(); }
    UNIT_DELAY_ANALYSER(const UNIT_DELAY_ANALYSER&) = delete;
    UNIT_DELAY_ANALYSER& operator=(const UNIT_DELAY_ANALYSER&) = delete;
};

// A full refresh of the engine's timing netlist and one analysis; false
// (a test failure) without a timing layer or when the refresh fails.
inline bool analyse(const ENGINE& e) {
    if (!e.timing) {
        ADD_FAILURE() << "no timing layer";
        return false;
    }
    if (!e.timing->refresh_tdb_netlist(false, true)) {
        ADD_FAILURE() << "the timing netlist refresh failed";
        return false;
    }
    e.timing->perform_timing_analysis();
    return true;
}

// A MAC output block named `name` in `netlist`, with its data output 0;
// null (a test failure) when the class is unknown.
inline CDB_ATOM_NODE* add_mac_out(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    CDB_ATOM_NODE* mac = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT");
    if (!mac) {
        ADD_FAILURE() << "no MAC output block class";
        return nullptr;
    }
    return ruve_test::add_atom(netlist, mac, name, DB_DATA_OUT);
}

// The listing of the current timing netlist (every node and edge with its
// delays, slack and slack ratio), to compare timing before and after a call.
inline std::string tdb_listing() {
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    if (!tdb) return std::string();
    std::string path = physopt_test::temp_folder() + "/ruve_tdb_listing_XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) return std::string();
    close(fd);
    std::string text;
    if (tdb->dump_to_file(path, false)) {
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    return text;
}

// The atom whose instance name ends in `leaf`; null when none.
inline CDB_ATOM_NODE* atom_named(CDB_ATOM_NETLIST* netlist, const std::string& leaf) {
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->get_instance_name() && atom->get_instance_name()->get_leaf() == leaf) return atom;
    return nullptr;
}
// ---- end of the unit-delay analyses ----
// A netlist placed by the host's placer on the smallest grid that holds it,
// handed over to an engine built on that grid.
struct PLACED_ENGINE {
    // False, with `error`, when the placer refuses the netlist.
    bool place(int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist, std::string* error) {
        placer.reset(new RUVE_HOST_PLACER(family, netlist.get()));
        if (!placer->pack(nullptr, error)) return false;
        const int grid = placer->size_grid(0, error);
        if (grid == 0) return false;
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), grid));
        engine.reset(new ENGINE(compile.get()));
        return placer->place(error) && placer->hand_over(engine->env, error);
    }
    // The compile owns the netlist that the placer reads: it goes last.
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ENGINE> engine;
    std::unique_ptr<RUVE_HOST_PLACER> placer;
};

// ---- Edits through the API, as an optimisation makes them ----

// The input term with a source and the smallest slack the layer answers
// (the first in node-list and port order on a tie), leaving out clock
// inputs and connections out of clock buffers; null when none has a slack.
inline CDB_ATOM_ITERM* most_critical_connection(RUVE_TIMING* timing, CDB_ATOM_NETLIST* netlist) {
    CDB_ATOM_ITERM* best = nullptr;
    int best_slack = INT_MAX;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
            if (!iterm || !iterm->get_source() || !iterm->get_source()->get_my_node()) continue;
            if (TDC_DELAY_MODEL::is_clock_input(iterm) || iterm->get_source()->get_my_node()->is_clkbuf()) continue;
            const int slack = timing->get_slack_of_connection(iterm);
            if (slack < best_slack) {
                best_slack = slack;
                best = iterm;
            }
        }
    return best;
}

// A buffer LUT (output = data input A) named `name` between the source of
// `iterm` and `iterm`; every step is booked through the API.
inline CDB_ATOM_NODE* insert_buffer_lut(RUVE_API* api, CDB_ATOM_ITERM* iterm, int family, const std::string& name) {
    CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* buffer = ruve_test::make_comb(nullptr, family, name);
    const int inputs = cdb_family_lut_inputs(family);
    const uint64_t all = inputs >= 6 ? ~0ull : (1ull << (1u << inputs)) - 1u;
    buffer->set_lutmask(CDB_LUTMASK(inputs, 0xAAAAAAAAAAAAAAAAull & all), false);
    api->insert_atom(buffer, iterm->get_my_node(), RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    CDB_ATOM_ITERM* in = buffer->add_input_term(DB_DATA_A, 0);
    in->insert_fanin(source);
    api->modify_edge(in, false);
    api->modify_edge(iterm, true);
    iterm->insert_fanin(buffer->get_output_term_by_type(DB_COMB_OUT));
    api->modify_edge(iterm, false);
    return buffer;
}

// A register named `name` on the connection into `iterm`, clocked like
// `model` and given `model`'s timing assignment; every step is booked
// through the API.
inline CDB_ATOM_NODE* insert_register(RUVE_API* api, CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* model, int family,
                                      const std::string& name) {
    CDB_ATOM_NODE* reg = ruve_test::make_ff(nullptr, family, name);
    api->insert_atom(reg, iterm->get_my_node(), RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    CDB_ATOM_ITERM* data = reg->add_input_term(DB_REGIN, 0);
    data->insert_fanin(iterm->get_source());
    api->modify_edge(data, false);
    CDB_ATOM_ITERM* clock = reg->add_input_term(DB_CLOCK, 0);
    clock->insert_fanin(model->get_input_term_by_type(DB_CLOCK, 0)->get_source());
    api->modify_edge(clock, false);
    api->copy_oterm_timing_assignment(model->get_output_term_by_type(DB_REG_OUT), reg->get_output_term_by_type(DB_REG_OUT));
    api->modify_edge(iterm, true);
    iterm->insert_fanin(reg->get_output_term_by_type(DB_REG_OUT));
    api->modify_edge(iterm, false);
    return reg;
}

// Moves the connection into `iterm` to the output `to`.
inline void reconnect(RUVE_API* api, CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* to) {
    api->modify_edge(iterm, true);
    iterm->insert_fanin(to);
    api->modify_edge(iterm, false);
}

// The host copies a register, the copy is booked into the netlist and takes
// every second fanout.  Null when the host makes no copy.
inline CDB_ATOM_NODE* duplicate_register(RUVE_API* api, CDB_ATOM_NODE* reg) {
    CDB_ATOM_NODE* copy = api->duplicate_oterm(reg, DB_REG_OUT, true);
    if (!copy) return nullptr;
    api->insert_atom(copy, reg, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_REG_OUT, true, nullptr);
    CDB_ATOM_OTERM* to = copy->get_output_term_by_type(DB_REG_OUT);
    if (!to) return copy;
    std::vector<CDB_ATOM_ITERM*> fanouts = reg->get_output_term_by_type(DB_REG_OUT)->get_fanouts();
    for (size_t i = 1; i < fanouts.size(); i += 2) reconnect(api, fanouts[i], to);
    return copy;
}

// The fanouts of a LUT move to `adopter`, then the LUT goes.
inline void delete_lut_after_moving_fanouts(RUVE_API* api, CDB_ATOM_NODE* victim, CDB_ATOM_OTERM* adopter) {
    for (CDB_ATOM_ITERM* fanout : victim->get_output_term_by_type(DB_COMB_OUT)->get_fanouts())
        reconnect(api, fanout, adopter);
    api->delete_atom(victim);
}

}  // namespace ruve_timing_test
