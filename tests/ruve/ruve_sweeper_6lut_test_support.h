// Helpers of the 6-input-LUT sweeper tests: LUT masks from functions, and a
// compile of one family filled by the test with primary inputs and outputs,
// then its engine, its sweeper and the simulator's truth table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_netlist_sweeper_6lut.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_sweep6_test {

using ruve_test::COMPILE;
using ruve_test::make_comb;

// A function of the six LUT data inputs: bit j of s is the value of data input j.
typedef int (*LUT_FUNCTION)(int s);
inline int fn_and_ab(int s) { return (s & 1) & ((s >> 1) & 1); }
inline int fn_buf_a(int s) { return s & 1; }
inline int fn_xor_ab(int s) { return (s ^ (s >> 1)) & 1; }
inline int fn_maj_abc(int s) { return ((s & 1) + ((s >> 1) & 1) + ((s >> 2) & 1)) >= 2 ? 1 : 0; }
inline int fn_or_abc(int s) { return (s & 7) != 0 ? 1 : 0; }

inline bool mirrored(int family) { return family != 27; }

// The family's stored mask of a function (the belvick-style families store
// entry s at bit 63 - s).
inline unsigned long long mask_of(int family, LUT_FUNCTION f) {
    unsigned long long mask = 0;
    for (int s = 0; s < 64; ++s)
        if (f(s)) mask |= 1ull << (mirrored(family) ? 63 - s : s);
    return mask;
}

// A compile of one family filled by the test, then the engine and its sweeper.
struct NET {
    explicit NET(int family) : compile(family), family(family) {}
    ~NET() {
        if (sweeper) mem_delete_wrapper(sweeper);
    }
    NET(const NET&) = delete;
    NET& operator=(const NET&) = delete;

    CDB_ATOM_NETLIST* netlist() const { return compile.netlist(); }
    // A primary input; its output.
    CDB_ATOM_OTERM* input(const std::string& name) {
        CDB_ATOM_NODE* pin = ruve_test::add_atom(netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                                 "top|" + name, DB_PIN_OUT);
        inputs.push_back("top|" + name);
        return pin->get_output_term_by_type(DB_PIN_OUT);
    }
    // n primary inputs prefix0 .. prefix<n-1>; their outputs.
    std::vector<CDB_ATOM_OTERM*> inputs_named(const std::string& prefix, int n) {
        std::vector<CDB_ATOM_OTERM*> outs;
        for (int i = 0; i < n; ++i) outs.push_back(input(prefix + std::to_string(i)));
        return outs;
    }
    // A primary output reading src.
    void output(const std::string& name, CDB_ATOM_OTERM* src) {
        CDB_ATOM_NODE* pin = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN");
        pin->setup();
        pin->set_instance_name(hdb_get_current_name_mgr()->get_or_create_name("top|" + name));
        pin->add_input_term(DB_IO_DATAIN)->insert_fanin(src);
        netlist()->add_atom(pin);
    }
    CDB_ATOM_NODE* lut(const std::string& name, unsigned long long mask) {
        CDB_ATOM_NODE* node = make_comb(netlist(), family, "top|" + name);
        node->set_lutmask(CDB_LUTMASK(6, mask), false);
        return node;
    }
    CDB_ATOM_NODE* lut(const std::string& name, LUT_FUNCTION f) { return lut(name, mask_of(family, f)); }
    // A LUT of f reading a on data A and b on data B.
    CDB_ATOM_NODE* lut(const std::string& name, LUT_FUNCTION f, CDB_ATOM_OTERM* a, CDB_ATOM_OTERM* b) {
        CDB_ATOM_NODE* node = lut(name, f);
        drive(node, 0, a);
        drive(node, 1, b);
        return node;
    }
    static CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* node, int j, CDB_ATOM_OTERM* src) {
        const DB_INPUT_PORT_TYPE port = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + j);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (!iterm) iterm = node->add_input_term(port);
        iterm->insert_fanin(src);
        return iterm;
    }
    static CDB_ATOM_ITERM* tie(CDB_ATOM_NODE* node, int j, bool vcc) {
        const DB_INPUT_PORT_TYPE port = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + j);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (!iterm) iterm = node->add_input_term(port);
        if (vcc)
            iterm->set_vcc();
        else
            iterm->set_gnd();
        return iterm;
    }
    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port = DB_COMB_OUT) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port);
        return oterm ? oterm : node->add_output_term(port);
    }
    RUVE_NETLIST_SWEEPER_6LUT* build() {
        api = compile.build();
        if (!api) return nullptr;
        sweeper = dynamic_cast<RUVE_NETLIST_SWEEPER_6LUT*>(RUVE_FAMILY_FACTORY::create_netlist_sweeper(api));
        return sweeper;
    }
    RUVE_NET_UTIL* nu() const { return api->get_fsyn_net_util(); }
    // The primary outputs for every assignment of the primary inputs.
    std::vector<std::vector<bool>> truth_table() const {
        std::string error;
        std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(*netlist(), &error);
        std::vector<std::vector<bool>> rows;
        if (!sim) {
            ADD_FAILURE() << error;
            return rows;
        }
        for (int a = 0; a < (1 << inputs.size()); ++a) {
            for (size_t i = 0; i < inputs.size(); ++i)
                sim->set_input(size_t(sim->find_input(inputs[i])), ((a >> i) & 1) != 0);
            sim->evaluate();
            std::vector<bool> row;
            for (size_t o = 0; o < sim->get_num_outputs(); ++o) row.push_back(sim->get_output(o));
            rows.push_back(row);
        }
        return rows;
    }
    // Slots 9 (source, then sink) and the collapse of slot 11 or 12, as the
    // collapser calls them; false when the input list is refused.
    bool collapse(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink) {
        std::vector<CDB_ATOM_OTERM*> list;
        list.reserve(16);
        ITERM_FLAGS flags[9];
        if (!sweeper->build_input_list(source, list, -1, flags)) return false;
        if (!sweeper->build_input_list(sink, list, source->get_id(), flags)) return false;
        if (sweeper->is_an_belvick_carry_chain_node(sink))
            sweeper->collapse_source_into_sink_for_belvick_arithmetic_sink(source, sink, list, flags);
        else
            sweeper->collapse_source_into_sink_for_normal_sink(source, sink, list, flags);
        return true;
    }

    COMPILE compile;
    int family;
    std::vector<std::string> inputs;
    RUVE_API* api = nullptr;
    RUVE_NETLIST_SWEEPER_6LUT* sweeper = nullptr;
};

}  // namespace ruve_sweep6_test
