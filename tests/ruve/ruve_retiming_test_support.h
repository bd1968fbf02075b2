// Helpers of the retiming tests: a retiming object over an engine, a
// subclass of the sorrin-style leaf whose family operations are scripted and
// record their calls, and queries of the trace.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "tests/ruve/ruve_algorithm_test_support.h"

namespace ruve_retiming_test {

// The leaf name of a node's instance ("?" without one).
inline std::string leaf_of(const CDB_ATOM_NODE* node) {
    return node && node->get_instance_name() ? node->get_instance_name()->get_leaf() : std::string("?");
}

// Whether some captured trace line contains `text`.
inline bool traced(const ruve_test::TRACE_CAPTURE& trace, const std::string& text) {
    for (const std::string& line : trace.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The retiming leaf the family factory builds for `family` (the caller owns it).
inline RUVE_RETIMING* make_retiming_leaf(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) {
    switch (family) {
        case 12: case 13: case 39: return new RUVE_RETIMING_SZR_STYLE(api, parameters);
        case 27: return new RUVE_RETIMING_DZL(api, parameters);
        case 51: return new RUVE_RETIMING_KSM(api, parameters);
        default: return new RUVE_RETIMING_BLV_STYLE(api, parameters);
    }
}

// The sorrin-style leaf with scripted family operations: each committing
// operation records a line in `calls`; backward_push_get_reg answers from
// `regs_behind` (by fanout term); oslack_less_islack answers `oslack_below`
// for a negative margin and `oslack_below_greedy` for margin 0;
// create_inverter puts a fresh LUT in front of the term.
class SCRIPTED_RETIMING : public RUVE_RETIMING_SZR_STYLE {
public:
    SCRIPTED_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
        : RUVE_RETIMING_SZR_STYLE(api, parameters) {}

    void use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) override {
        calls.push_back("remove " + leaf_of(node));
    }
    void insert_register(const RETIME_ITERM& ri) override {
        calls.push_back("insert " + leaf_of(ri.iterm ? ri.iterm->get_my_node() : nullptr) +
                        (m_reg_iterms.contains(ri.iterm) ? " listed" : " unlisted"));
    }
    void connect_to_reg_source(CDB_ATOM_ITERM* iterm) override {
        calls.push_back("reconnect " + leaf_of(iterm ? iterm->get_my_node() : nullptr));
    }
    void insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG) override {
        calls.push_back("oterm " + leaf_of(oterm ? oterm->get_my_node() : nullptr));
    }
    CDB_ATOM_OTERM* backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool) override {
        auto it = regs_behind.find(iterm);
        if (it == regs_behind.end()) return nullptr;
        if (reg) *reg = it->second;
        return it->second.regout;
    }
    bool oslack_less_islack(CDB_ATOM_NODE*, double margin, bool) override {
        return margin < 0.0 ? oslack_below : oslack_below_greedy;
    }
    void create_inverter(CDB_ATOM_ITERM* iterm) override {
        ++inverters;
        CDB_ATOM_OTERM* source = iterm->get_source();
        CDB_ATOM_NODE* inverter = ruve_test::make_comb(nullptr, 12, "inv" + std::to_string(inverters));
        create_node(find_location_node(iterm), inverter);
        CDB_ATOM_ITERM* input = inverter->add_input_term(DB_DATA_A);
        if (source) input->insert_fanin(source);
        iterm->insert_fanin(inverter->get_output_term_by_type(DB_COMB_OUT));
    }

    std::vector<std::string> calls;
    std::map<CDB_ATOM_ITERM*, RETIME_REG> regs_behind;
    bool oslack_below = false;
    bool oslack_below_greedy = false;
    int inverters = 0;
};

// A retiming object of type T over the fixture's engine with `text` as its
// parameter string.
template <class T>
struct RETIMING {
    RETIMING(RUVE_API* api, const std::string& text) {
        parameters.read_parameters_from_string(text);
        algo.reset(new T(api, &parameters));
    }
    T* operator->() const { return algo.get(); }
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<T> algo;
};

}  // namespace ruve_retiming_test
