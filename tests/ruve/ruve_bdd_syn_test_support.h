// Helpers of the BDD-cut decomposition tests: the family classes with their
// protected steps opened, a small timed netlist per family, the cone fixture
// "R over D" with written slacks, and an evaluator of a LUT's output over
// the register outputs that feed its cone.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_bdd_syn_blv_style.h"
#include "db/ruve/ruve_bdd_syn_dzl.h"
#include "db/ruve/ruve_bdd_syn_ksm.h"
#include "db/ruve/ruve_bdd_syn_szr_style.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace ruve_bdd_syn_test {

// A family class with its protected steps and members opened for tests.
template <class BASE>
struct PROBE : BASE {
    PROBE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : BASE(api, parameters) {}
    using BASE::accept_or_reject_decomp;
    using BASE::alloc_syn_oterm;
    using BASE::bdd_cut_score;
    using BASE::bdd_perform_cut;
    using BASE::bdd_pick_cut_level;
    using BASE::bdd_resynthesis;
    using BASE::bdd_support_slack;
    using BASE::compute_ramps;
    using BASE::connect_lut_input;
    using BASE::create_node_for_var;
    using BASE::create_output_node;
    using BASE::criticality_score;
    using BASE::delete_oterms;
    using BASE::get_delay;
    using BASE::resynthesize_node;
    using BASE::m_cdb_interface;
    using BASE::m_curr_level_delay;
    using BASE::m_done_nodes;
    using BASE::m_iteration;
    using BASE::m_lb_fom;
    using BASE::m_oterms;
    using BASE::m_slack_bound;

    // n input records standing for constant ties (distinct by their
    // boundary-port ids), variables first .. first + n - 1, with the given
    // current slacks (the last one repeated).
    std::vector<BDD_SYN_OTERM*> add_inputs(int n, std::vector<int> slacks = {0}) {
        std::vector<BDD_SYN_OTERM*> out;
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        for (int i = 0; i < n; ++i) {
            const int slack = slacks[std::min<size_t>(i, slacks.size() - 1)];
            out.push_back(this->alloc_syn_oterm(nullptr, 1000 + static_cast<int>(m_oterms.size()), 0.5, slack, slack,
                                                0, true, flags, 0, true, false));
        }
        return out;
    }
    BDD_VBDD var(int i) { return this->get_bdd_mgr()->ithvar(i); }
};

// The class the factory builds for `family`.
inline RUVE_BDD_SYN* make_probe(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) {
    switch (family) {
        case 12: case 13: case 39: return new PROBE<RUVE_BDD_SYN_SZR_STYLE>(api, parameters);
        case 27: return new PROBE<RUVE_BDD_SYN_DZL>(api, parameters);
        case 51: return new PROBE<RUVE_BDD_SYN_KSM>(api, parameters);
        default: return new PROBE<RUVE_BDD_SYN_BLV_STYLE>(api, parameters);
    }
}

// A register -> LUT -> register chain of `family`, analysed by the host.
struct TIMED {
    explicit TIMED(int family)
        : netlist(new CDB_ATOM_NETLIST),
          chain(netlist.get(), family, "top|"),
          compile(family, netlist.release()),
          engine(&compile) {
        if (engine.api) ok = ruve_timing_test::analyse(engine);
    }
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    ruve_timing_test::CHAIN chain;
    RUVE_HOST_COMPILE compile;
    ruve_timing_test::ENGINE engine;
    bool ok = false;
};

// The mask of the AND of the node's first n LUT inputs, by the node's
// polarities; the other inputs do not matter.
inline uint64_t and_mask(CDB_ATOM_NODE* node, int n, int lut_size) {
    uint64_t mask = 0;
    for (int m = 0; m < (1 << lut_size); ++m) {
        bool all = true;
        for (int i = 0; i < n; ++i) {
            const bool pol = node->get_lut_input_polarity(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i));
            const bool value = (((m >> i) & 1) != 0) == pol;
            all = all && value;
        }
        if (all) mask |= uint64_t(1) << m;
    }
    return mask;
}

// The cone fixture "R over D": registers crit, x1 .. x(k-1) and the root's
// side inputs (p, q, or p1 .. p5); D = AND(crit, x1 .. x(k-1)) on ports A
// onward, R = AND(D, side inputs), R feeding register out.  Every cell sits
// in LAB (1, 1).  write_slacks(): after a refresh crit->D and D->R get slack -1000 ps and
// ratio 0.0, every other connection 20000 ps and 0.75.
struct CONE {
    CONE(int family, int side_inputs) : family(family), lut_size(family == 12 || family == 13 || family == 39 || family == 51 ? 4 : 6) {
        auto owned = std::make_unique<CDB_ATOM_NETLIST>();
        CDB_ATOM_NETLIST* nl = owned.get();
        CDB_ATOM_NODE* clk = ruve_test::make_comb(nl, family, "top|clk");
        auto reg = [&](const std::string& name) {
            CDB_ATOM_NODE* r = ruve_test::make_ff(nl, family, "top|" + name);
            ruve_test::connect(clk, DB_COMB_OUT, r, DB_CLOCK);
            registers.push_back(r);
            names[r->get_id()] = name;
            return r;
        };
        CDB_ATOM_NODE* crit = reg("crit");
        std::vector<CDB_ATOM_NODE*> xs;
        for (int i = 1; i < lut_size; ++i) xs.push_back(reg("x" + std::to_string(i)));
        std::vector<CDB_ATOM_NODE*> side;
        if (side_inputs == 2) {
            side.push_back(reg("p"));
            side.push_back(reg("q"));
        } else {
            for (int i = 1; i <= side_inputs; ++i) side.push_back(reg("p" + std::to_string(i)));
        }
        d = ruve_test::make_comb(nl, family, "top|D");
        r = ruve_test::make_comb(nl, family, "top|R");
        out = ruve_test::make_ff(nl, family, "top|out");
        ruve_test::connect(clk, DB_COMB_OUT, out, DB_CLOCK);
        crit_into_d = ruve_test::connect(crit, DB_REG_OUT, d, DB_DATA_A);
        for (size_t i = 0; i < xs.size(); ++i)
            ruve_test::connect(xs[i], DB_REG_OUT, d, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_B + i));
        d_into_r = ruve_test::connect(d, DB_COMB_OUT, r, DB_DATA_A);
        for (size_t i = 0; i < side.size(); ++i)
            ruve_test::connect(side[i], DB_REG_OUT, r, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_B + i));
        ruve_test::connect(r, DB_COMB_OUT, out, DB_REGIN);
        if (lut_size == 4 && family != 51) {
            // 4-LUT cells read data input C as an ordinary input, as the
            // family's node factory makes them.
            d->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            r->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        }
        d->set_lutmask(CDB_LUTMASK(lut_size, and_mask(d, lut_size, lut_size)), false);
        r->set_lutmask(CDB_LUTMASK(lut_size, and_mask(r, 1 + static_cast<int>(side.size()), lut_size)), false);
        netlist = nl;
        compile.reset(new RUVE_HOST_COMPILE(family, owned.release()));
        engine.reset(new ruve_timing_test::ENGINE(compile.get()));
        api = engine->api;
        if (!api) return;
        api->init_chip_map(0);
        RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
        if (!chip_map) {
            ADD_FAILURE() << "no chip map";
            api = nullptr;
            return;
        }
        for (CDB_ATOM_NODE* node : *netlist)
            chip_map->set_node_location(node->get_id(), RUVE_LOC{1, 1, RUVE_OPEN, RUVE_OPEN});
        // The algorithm's constructor reads the analysed timing.
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                     false);
    }
    // A refresh, then the fixture's slacks.  Called after the algorithm is
    // built: its lower bound of the figure of merit analyses the netlist again.
    void write_slacks() {
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                     false);
        for (CDB_ATOM_NODE* node : *netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source() && iterm->get_port_type() != DB_CLOCK) set(iterm, 20000, 0.75);
        set(crit_into_d, -1000, 0.0);
        set(d_into_r, -1000, 0.0);
    }
    void set(CDB_ATOM_ITERM* iterm, int slack, double ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, iterm);
        if (!edge) {
            ADD_FAILURE() << "no timing edge";
            return;
        }
        edge->set_slack(slack);
        edge->set_slack_ratio(static_cast<float>(ratio));
    }
    // The value of a LUT's output for the register values `bits` (bit i
    // for registers[i]); an inverted driven input reads the complement.
    int eval(CDB_ATOM_NODE* node, unsigned bits) {
        int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {};
        for (int i = 0; i < lut_size; ++i) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0);
            if (!iterm || !iterm->is_connected()) continue;
            int v;
            if (!iterm->get_source()) {
                v = iterm->is_vcc() ? 1 : 0;
            } else {
                CDB_ATOM_NODE* src = iterm->get_source()->get_my_node();
                auto found = std::find(registers.begin(), registers.end(), src);
                v = found != registers.end() ? (bits >> (found - registers.begin())) & 1 : eval(src, bits);
                if (iterm->is_inverted()) v ^= 1;
            }
            values[i] = v;
        }
        return api->get_fsyn_net_util()->compute_combout_of_lut(node, values);
    }
    std::vector<int> truth_table(CDB_ATOM_NODE* node) {
        std::vector<int> out;
        for (unsigned bits = 0; bits < (1u << registers.size()); ++bits) out.push_back(eval(node, bits));
        return out;
    }
    // The names of the node's LUT inputs' drivers in port order ("-" for an
    // open input, the driver's leaf name otherwise, "new" for a "_BDD" cell).
    std::string inputs_of(CDB_ATOM_NODE* node) {
        std::string text;
        for (int i = 0; i < lut_size; ++i) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0);
            if (!iterm || !iterm->is_connected()) continue;
            std::string name = "const";
            if (iterm->get_source()) {
                CDB_ATOM_NODE* src = iterm->get_source()->get_my_node();
                auto found = names.find(src->get_id());
                name = found != names.end() ? found->second : "new";
            }
            text += (text.empty() ? "" : " ") + name;
        }
        return text;
    }
    // The cells the decomposition made, in netlist order.
    std::vector<CDB_ATOM_NODE*> new_cells() {
        std::vector<CDB_ATOM_NODE*> out;
        for (CDB_ATOM_NODE* node : *netlist) {
            const std::string name = node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : "";
            if (name.find("_BDD") != std::string::npos) out.push_back(node);
        }
        return out;
    }
    std::string fingerprint() { return ruve_test::netlist_bytes(*netlist); }

    int family;
    int lut_size;
    CDB_ATOM_NETLIST* netlist = nullptr;  // owned by the compile
    std::vector<CDB_ATOM_NODE*> registers;
    std::map<int, std::string> names;
    CDB_ATOM_NODE* d = nullptr;
    CDB_ATOM_NODE* r = nullptr;
    CDB_ATOM_NODE* out = nullptr;
    CDB_ATOM_ITERM* crit_into_d = nullptr;
    CDB_ATOM_ITERM* d_into_r = nullptr;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
};

// Whether `lines` holds `wanted` as a subsequence.
inline bool has_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < wanted.size() && line == wanted[next]) ++next;
    return next == wanted.size();
}

// The lines as one text, for failure messages.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

inline int count_lines(const std::vector<std::string>& lines, const std::string& wanted) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), wanted));
}

}  // namespace ruve_bdd_syn_test
