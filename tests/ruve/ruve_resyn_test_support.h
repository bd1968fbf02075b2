// Helpers of the resynthesis tests: a timed engine over a small netlist, the
// resynthesis object built by the family factory, and the "cone R over D"
// netlist with its edge timing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_resyn.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace ruve_resyn_test {

inline bool four_input(int family) { return family == 12 || family == 13 || family == 39 || family == 51; }
inline bool inverted_masks(int family) {
    return family == 6 || family == 38 || family == 43 || family == 45 || family == 46;
}
// The k-input AND of inputs 0 .. n-1 in the family's mask order.
inline uint64_t and_mask(int family, int n) {
    const int k = four_input(family) ? 4 : 6;
    uint64_t mask = 0;
    const int need = (1 << n) - 1;
    for (int j = 0; j < (1 << k); ++j)
        if ((j & need) == need) mask |= uint64_t(1) << (inverted_masks(family) ? (1 << k) - 1 - j : j);
    return mask;
}

// A RESYN object of the family's class made by the factory over `api`.
struct RESYN_OBJECT {
    RESYN_OBJECT(RUVE_API* api, const std::string& text) {
        parameters.read_parameters_from_string(text);
        RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(api, 13, parameters);
        resyn = dynamic_cast<RUVE_RESYN*>(algorithm);
        if (!resyn) mem_delete_wrapper(algorithm);
    }
    ~RESYN_OBJECT() { mem_delete_wrapper(static_cast<RUVE_ALGORITHM_BASE*>(resyn)); }
    RESYN_OBJECT(const RESYN_OBJECT&) = delete;
    RESYN_OBJECT& operator=(const RESYN_OBJECT&) = delete;
    // The driver's pass set-up (NI, HCI) as work() would make it.
    void init_pass() {
        int ni = -1, hci = -1;
        resyn->start_pass(0, ni, hci);
    }
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_RESYN* resyn = nullptr;
};

// A timed engine of `family` over the netlist `build` makes (on a small grid
// with the chip map up): the netlist is built, the compile made, the timing
// netlist refreshed and analysed.
struct TIMED_ENGINE {
    TIMED_ENGINE(int family, const std::function<void(CDB_ATOM_NETLIST*)>& build) {
        auto netlist = std::make_unique<CDB_ATOM_NETLIST>();
        build(netlist.get());
        compile = std::make_unique<RUVE_HOST_COMPILE>(family, netlist.release(), 8);
        engine = std::make_unique<ruve_timing_test::ENGINE>(compile.get());
        api = engine->api;
        if (api) api->init_chip_map(0);
        ok = api && ruve_timing_test::analyse(*engine);
    }
    void locate(CDB_ATOM_NODE* node, int x, int y) {
        api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{x, y, -1, -1});
    }
    // Writes slack and ratio on the analyser's edge into `iterm`.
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

// The netlist "cone R over D": registers crit, x1 .. x(n-1), p and q;
// D = AND(crit, x1 .. x(n-1)) on D's data inputs in that order; R = AND(D, p,
// q) on R's inputs A, B, C; R feeds a register.  n is k unless given.
struct CONE {
    // p_lut: p is a LUT, the AND of four registers e1 .. e4.
    // locate_r: R gets LAB (1, 1) like every other cell.
    CONE(int family, int d_inputs = 0, bool p_lut = false, bool locate_r = true)
        : family(family), p_lut(p_lut) {
        k = four_input(family) ? 4 : 6;
        n = d_inputs > 0 ? d_inputs : k;
        timed = std::make_unique<TIMED_ENGINE>(family, [&](CDB_ATOM_NETLIST* netlist) { build(netlist); });
        if (!timed->ok) return;
        for (CDB_ATOM_NODE* cell : cells)
            if (locate_r || cell != r) timed->locate(cell, 1, 1);
        for (CDB_ATOM_ITERM* t : e_inputs_terms) timed->set_edge(t, 3000, 0.75f);
        for (CDB_ATOM_ITERM* t : d_inputs_terms) timed->set_edge(t, t == d_inputs_terms[0] ? -1000 : 3000, t == d_inputs_terms[0] ? 0.0f : 0.75f);
        timed->set_edge(d_into_r, -1000, 0.0f);
        timed->set_edge(p_into_r, 3000, 0.75f);
        timed->set_edge(q_into_r, 3000, 0.75f);
    }
    void build(CDB_ATOM_NETLIST* netlist) {
        using namespace ruve_test;
        clock = make_comb(netlist, family, "top|clk");
        auto reg = [&](const std::string& name) {
            CDB_ATOM_NODE* r = make_ff(netlist, family, "top|" + name);
            connect(clock, DB_COMB_OUT, r, DB_CLOCK);
            registers.push_back(r);
            cells.push_back(r);
            return r;
        };
        CDB_ATOM_NODE* crit = reg("crit");
        std::vector<CDB_ATOM_NODE*> xs{crit};
        for (int i = 1; i < n; ++i) xs.push_back(reg("x" + std::to_string(i)));
        if (p_lut) {
            p = make_comb(netlist, family, "top|p");
            cells.push_back(p);
            for (int i = 1; i <= 4; ++i)
                e_inputs_terms.push_back(
                    connect(reg("e" + std::to_string(i)), DB_REG_OUT, p, DB_INPUT_PORT_TYPE(DB_DATA_A + i - 1)));
            p->set_lutmask(CDB_LUTMASK(k, and_mask(family, 4)), false);
            if (four_input(family)) p->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        } else {
            p = reg("p");
        }
        q = reg("q");
        d = make_comb(netlist, family, "top|D");
        r = make_comb(netlist, family, "top|R");
        out = make_ff(netlist, family, "top|out");
        connect(clock, DB_COMB_OUT, out, DB_CLOCK);
        cells.push_back(d);
        cells.push_back(r);
        cells.push_back(out);
        for (int i = 0; i < n; ++i)
            d_inputs_terms.push_back(connect(xs[size_t(i)], DB_REG_OUT, d, DB_INPUT_PORT_TYPE(DB_DATA_A + i)));
        d_into_r = connect(d, DB_COMB_OUT, r, DB_DATA_A);
        p_into_r = connect(p, p_lut ? DB_COMB_OUT : DB_REG_OUT, r, DB_DATA_B);
        q_into_r = connect(q, DB_REG_OUT, r, DB_DATA_C);
        connect(r, DB_COMB_OUT, out, DB_REGIN);
        d->set_lutmask(CDB_LUTMASK(k, and_mask(family, n)), false);
        r->set_lutmask(CDB_LUTMASK(k, and_mask(family, 3)), false);
        if (four_input(family)) {
            d->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            r->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        }
    }
    RUVE_API* api() const { return timed->api; }
    // The register whose output drives data input `port` of `node`; null
    // for a LUT driver or an open input.
    CDB_ATOM_NODE* reader_of(CDB_ATOM_NODE* node, int input) const {
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + input), 0);
        return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
    }
    // R's output for every assignment of the register outputs equals the
    // AND of all of them.
    bool r_is_and_of_all() const {
        RUVE_NET_UTIL* net_util = timed->api->m_fsyn_net_util;
        const int count = int(registers.size());
        for (int a = 0; a < (1 << count); ++a) {
            std::map<const CDB_ATOM_NODE*, int> values;
            for (int i = 0; i < count; ++i) values[registers[size_t(i)]] = (a >> i) & 1;
            std::function<int(CDB_ATOM_NODE*)> eval = [&](CDB_ATOM_NODE* node) -> int {
                auto found = values.find(node);
                if (found != values.end()) return found->second;
                int in[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
                for (int i = 0; i < 6; ++i) {
                    CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
                    if (t && t->get_source()) in[i] = eval(t->get_source()->get_my_node());
                }
                return net_util->compute_combout_of_lut(node, in);
            };
            if (eval(r) != (a == (1 << count) - 1 ? 1 : 0)) return false;
        }
        return true;
    }
    int family;
    bool p_lut = false;
    int k = 4;
    int n = 4;
    std::unique_ptr<TIMED_ENGINE> timed;
    CDB_ATOM_NODE* clock = nullptr;
    CDB_ATOM_NODE* p = nullptr;
    CDB_ATOM_NODE* q = nullptr;
    CDB_ATOM_NODE* d = nullptr;
    CDB_ATOM_NODE* r = nullptr;
    CDB_ATOM_NODE* out = nullptr;
    std::vector<CDB_ATOM_NODE*> registers;
    std::vector<CDB_ATOM_NODE*> cells;
    std::vector<CDB_ATOM_ITERM*> d_inputs_terms;
    std::vector<CDB_ATOM_ITERM*> e_inputs_terms;
    CDB_ATOM_ITERM* d_into_r = nullptr;
    CDB_ATOM_ITERM* p_into_r = nullptr;
    CDB_ATOM_ITERM* q_into_r = nullptr;
};

}  // namespace ruve_resyn_test
